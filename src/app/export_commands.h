#pragma once

namespace vornal::app {

class MainWindow;

// "Write CSV File": every record of the window's store, one file per beacon type,
// next to the last file the import read. Status texts go to Text4.
void writeCsvFiles(MainWindow& window);

// "Write TLM File": the report of what the value boxes show at this moment, their
// texts taken byte for byte as Latin-1. Status texts go to Text4.
void writeTlmReport(MainWindow& window);

// Connects the two menu items of "TLM File" to the commands above.
void connectExportCommands(MainWindow& window);

}  // namespace vornal::app
