# The desktop program and its Qt tests. Only src/app and src/view use Qt.
find_package(Qt6 REQUIRED COMPONENTS Widgets Charts Network Test)
set(CMAKE_AUTOMOC ON)

# Registers a Qt Test program with CTest, run without a display.
function(vornal_qtest name)
  add_executable(${name} ${ARGN})
  target_link_libraries(${name} PRIVATE Qt6::Test)
  vornal_warnings(${name})
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()

# The document the views subscribe to (vornal_document).
include(${CMAKE_CURRENT_LIST_DIR}/document.cmake)

# Record display, field selection, trend chart (vornal_view).
include(${CMAKE_CURRENT_LIST_DIR}/view.cmake)

# Main window, configuration, Info dialog, program (vornal_app, vornal-decoder).
include(${CMAKE_CURRENT_LIST_DIR}/app.cmake)
