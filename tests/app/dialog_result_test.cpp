/*
 * Checks dialogResultLength, the byte count of a multi-file dialog result. It is the folder, the
 * names and the NULs, and it must fit kDialogResultCapacity.
 */
#include <QTest>

#include <string>
#include <vector>

#include "app/dialog_result.h"

using vornal::app::dialogResultLength;
using vornal::app::kDialogResultCapacity;

class DialogResultTest : public QObject {
  Q_OBJECT

 private slots:
  // The length is that of the text the dialog returns, its NULs included.
  void lengthCountsWhatTheDialogWritesWithItsNuls() {
    using namespace std::string_literals;
    const struct {
      std::vector<std::string> paths;
      std::string result;
    } cases[] = {
        {{"/data/a.kss"}, "/data/a.kss\0"s},
        {{"/data/a.kss", "/data/bb.kss"}, "/data\0a.kss\0bb.kss\0\0"s},
        {{"/a.kss", "/b.kss"}, "/\0a.kss\0b.kss\0\0"s},
        {{"/data/a.kss", "/other/b.kss"}, "/data\0a.kss\0/other/b.kss\0\0"s},
    };
    for (const auto& c : cases) {
      QCOMPARE(dialogResultLength(c.paths), c.result.size());
    }
    // An empty selection takes no room, not even a closing NUL.
    QCOMPARE(dialogResultLength({}), std::size_t{0});
  }

  void manyFilesReachTheRoomExactly() {
    // Folder "/d" and its NUL (3), 255 names of 7 characters with a NUL each
    // (2040), the closing NUL (1): 2044.
    std::vector<std::string> paths;
    for (int i = 0; i < 255; ++i) paths.push_back("/d/" + std::to_string(100 + i) + ".kss");
    QCOMPARE(dialogResultLength(paths), std::size_t{2044});

    auto fits = paths;
    // "abc" plus its NUL adds 4 to 2044, reaching the capacity of 2048 exactly; one more character
    // goes one byte over.
    fits.push_back("/d/abc");
    QCOMPARE(dialogResultLength(fits), kDialogResultCapacity);
    auto overflows = paths;
    overflows.push_back("/d/abcd");
    QCOMPARE(dialogResultLength(overflows), kDialogResultCapacity + 1);
  }
};

QTEST_APPLESS_MAIN(DialogResultTest)
#include "dialog_result_test.moc"
