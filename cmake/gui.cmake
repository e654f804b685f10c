# The desktop program and its Qt tests. Only src/app and src/view use Qt.
find_package(Qt6 REQUIRED COMPONENTS Widgets Charts Test)
set(CMAKE_AUTOMOC ON)
