#pragma once

#include <QStringList>

class QWidget;

#include "export/tlm_report.h"

namespace vornal::document {
class DecoderDocument;
}

namespace vornal::app {

// The status lines of the two "TLM File" commands, in the order the status box
// (Text4) shows them: every "has been written" first, then the failures, so
// that it ends on a failure when there was one.

// "Write CSV File": every record of the document's store, one file per beacon
// type, next to the last file the import read.
// An archive span read on demand is written from the archive off the window's
// thread, with a progress dialog over `window` and Cancel (no file replaced).
QStringList writeCsvFiles(const document::DecoderDocument& document, QWidget* window = nullptr);

// "Write TLM File": the report of `shown`, what the value boxes show at this
// moment.
QStringList writeTlmReport(const document::DecoderDocument& document,
                           const exports::ShownValues& shown);

}  // namespace vornal::app
