add_library(vornal_view STATIC
  src/view/view_logic.cpp
  src/view/decimation.cpp
  src/view/time_axis.cpp
  src/view/field_source.cpp
  src/view/trend_chart.cpp
  src/view/trend_chart_span.cpp
  src/view/record_viewer.cpp
  src/view/screenshot.cpp
  src/view/shown_text.cpp
)
target_link_libraries(vornal_view PUBLIC vornal_core vornal_document Qt6::Widgets Qt6::Charts)
vornal_warnings(vornal_view)

# -- view tests (Qt Test, offscreen) --
vornal_qtest(view_logic_test tests/view/view_logic_test.cpp)
target_link_libraries(view_logic_test PRIVATE vornal_view)
vornal_qtest(trend_chart_test tests/view/trend_chart_test.cpp)
target_link_libraries(trend_chart_test PRIVATE vornal_view)
vornal_qtest(record_viewer_test tests/view/record_viewer_test.cpp)
target_link_libraries(record_viewer_test PRIVATE vornal_view)
vornal_qtest(chart_interaction_test tests/view/chart_interaction_test.cpp)
target_link_libraries(chart_interaction_test PRIVATE vornal_view)
vornal_qtest(field_source_test tests/view/field_source_test.cpp)
target_link_libraries(field_source_test PRIVATE vornal_view)

# The chart's decimation is plain logic: GoogleTest, no window.
add_executable(decimation_test tests/view/decimation_test.cpp)
target_link_libraries(decimation_test PRIVATE vornal_view GTest::gtest GTest::gtest_main)
vornal_warnings(decimation_test)
gtest_discover_tests(decimation_test WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
add_executable(time_axis_test tests/view/time_axis_test.cpp)
target_link_libraries(time_axis_test PRIVATE vornal_view GTest::gtest GTest::gtest_main)
vornal_warnings(time_axis_test)
gtest_discover_tests(time_axis_test WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})

# -- view benchmarks --
if(VORNAL_BUILD_BENCHMARKS)
  add_executable(bench_view bench/view_bench.cpp)
  target_link_libraries(bench_view PRIVATE vornal_view benchmark::benchmark)
  vornal_warnings(bench_view)
endif()

# The chart over an archive span: a real SQLite archive, a real silent TCP server.
vornal_qtest(archive_trend_chart_test tests/view/archive_trend_chart_test.cpp)
target_link_libraries(archive_trend_chart_test PRIVATE vornal_view vornal_passgen Qt6::Network PkgConfig::LIBPQ)
