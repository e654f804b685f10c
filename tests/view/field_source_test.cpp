/*
 * Checks the text that says where a field's value is read from: the beacon name and type number, a
 * byte or byte range, the reader, and sometimes a scale. A data-driven case compares exact texts
 * for chosen fields, including indexes outside the table, which must give an empty string. A loop
 * then checks that every valid field's text starts with its own beacon's name and type, so no
 * field is credited to a neighbouring type.
 */
#include "view/field_source.h"

#include <QTest>
#include <string_view>

#include "telemetry/beacon_definitions.h"

// Fields are named by their numbers here; F() makes the index the API takes.
using FieldIndex = int;
// The local FieldIndex is a plain int so QTest columns can hold it; F wraps it in the index type
// that fieldSourceText and beaconTypeOf take.
constexpr vornal::telemetry::FieldIndex F(int field) { return vornal::telemetry::FieldIndex(field); }
using vornal::view::fieldSourceText;

class FieldSourceTest : public QObject {
  Q_OBJECT

 private slots:
  void namesTypeBytesReaderAndScale_data();
  void namesTypeBytesReaderAndScale();
  void everyFieldNamesItsOwnBeaconType();
};

void FieldSourceTest::namesTypeBytesReaderAndScale_data() {
  QTest::addColumn<FieldIndex>("field");
  QTest::addColumn<QString>("text");
  // Each expected text names the beacon and type, then the bytes, then the reader; a scale is
  // added only when the value is divided, as with field 1's tenths.
  QTest::newRow("one byte") << 0 << "OBC Beacon (type 1), byte 17, readU8";
  QTest::newRow("tenths") << 1
                          << QStringLiteral(
                                 "OBC Beacon (type 1), bytes 18\u201319, readS16BE, divided by 10");
  QTest::newRow("eight-byte integer")
      << 78 << QStringLiteral("CAM Beacon (type 6), bytes 25\u201332, readU64BE");
  QTest::newRow("little-endian") << 84
                                 << QStringLiteral(
                                        "CAM Beacon (type 6), bytes 46\u201347, readS16LE");
  QTest::newRow("float") << 92
                         << QStringLiteral(
                                "ADCS Beacon 0 (type 20), bytes 21\u201324, readFloatBE");
  QTest::newRow("double") << 222
                          << QStringLiteral(
                                 "ADCS Beacon 2 (type 22), bytes 170\u2013177, readDoubleBE");
  QTest::newRow("tenths, last type")
      << 337
      << QStringLiteral("ADCS Beacon 6 (type 26), bytes 30\u201331, readS16BE, divided by 10");
  // Indexes outside the field table have no source and must give a null QString rather than text
  // for a neighbouring field.
  QTest::newRow("before the first field") << -1 << QString();
  QTest::newRow("past the last field") << 364 << QString();
}

void FieldSourceTest::namesTypeBytesReaderAndScale() {
  QFETCH(FieldIndex, field);
  QFETCH(QString, text);
  QCOMPARE(fieldSourceText(F(field)), text);
}

void FieldSourceTest::everyFieldNamesItsOwnBeaconType() {
  // Runs over every valid index from 0 to kFieldCount - 1, so a field added to the table is
  // covered without a new row.
  for (FieldIndex i = 0; i < vornal::telemetry::kFieldCount; ++i) {
    const auto type = vornal::telemetry::beaconTypeOf(F(i));
    // Every valid index must map to a beacon type; dereferencing the optional below relies on this
    // check passing first.
    QVERIFY(type.has_value());
    const std::string_view name = vornal::telemetry::beaconName(*type);
    // The expected prefix ends in "byte", so it matches both the one-byte form "byte 17" and the
    // range form "bytes 18–19".
    const QString expected = QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())) +
                             QStringLiteral(" (type %1), byte").arg(type->number);
    // The failure message is the field index, so a broken entry can be found among all the fields.
    QVERIFY2(fieldSourceText(F(i)).startsWith(expected), qPrintable(QString::number(i)));
  }
}

QTEST_MAIN(FieldSourceTest)
#include "field_source_test.moc"
