#pragma once

// The decimal separator of the numbers in every output, one rule for the
// window and the batch command alike.
namespace vornal::exports {

// The separator to write for a locale's decimal point (localeconv()->decimal_point):
// its one character, or '.' when it is missing, empty or longer than one byte (a
// multi-byte separator cannot stand in a one-byte-per-character file).
char decimalSeparatorOf(const char* decimalPoint);

// The user's separator: the C library's numeric locale taken from the
// environment (LC_ALL, LC_NUMERIC, LANG). A locale that this system does not
// have gives '.', whatever its name promises. Sets LC_NUMERIC for the process;
// every number the program reads or writes itself goes through the locale-free
// charconv, so nothing else depends on it.
char decimalSeparatorFromEnvironment();

}  // namespace vornal::exports
