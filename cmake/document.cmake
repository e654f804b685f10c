# The document object (vornal_document): the decoded pass the desktop program's
# views and commands share. Below the views, so that they include it without
# reaching up into src/app.
add_library(vornal_document STATIC
  src/document/decoder_document.cpp
  src/document/span_record_cache.cpp
  src/document/trend_fetcher.cpp
)
target_link_libraries(vornal_document PUBLIC vornal_core vornal_archive Qt6::Core)
vornal_warnings(vornal_document)
