add_library(vornal_view STATIC
  src/view/record_viewer.cpp
)
target_link_libraries(vornal_view PUBLIC vornal_core Qt6::Widgets Qt6::Charts)
vornal_warnings(vornal_view)
