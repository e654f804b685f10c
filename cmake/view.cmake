add_library(vornal_view STATIC
  src/view/view_logic.cpp
  src/view/trend_chart.cpp
  src/view/record_viewer.cpp
)
target_link_libraries(vornal_view PUBLIC vornal_core Qt6::Widgets Qt6::Charts)
vornal_warnings(vornal_view)
