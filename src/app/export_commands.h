#pragma once

#include <QStringList>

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
QStringList writeCsvFiles(const document::DecoderDocument& document);

// "Write TLM File": the report of `shown`, what the value boxes show at this
// moment.
QStringList writeTlmReport(const document::DecoderDocument& document,
                           const exports::ShownValues& shown);

}  // namespace vornal::app
