# The device services: configuration, file types and handler state,
# launching, covers.
bookinfo_add_gtest(inkview_services_test
  SOURCES services_config_test.cpp services_filetypes_test.cpp services_launch_test.cpp
          services_covers_test.cpp services_cover_limits_test.cpp
  LIBS inkview_internals)

bookinfo_add_gtest(inkview_services_corpus_test
  SOURCES services_covers_corpus_test.cpp
  LIBS inkview_internals
  LABELS corpus)
