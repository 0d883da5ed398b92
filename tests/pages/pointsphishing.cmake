# The points page and the phishing demonstration page.
holm_add_test(pages_points LABEL pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/PointsPageTest.cpp LIBS holm_app holm_fakes)
holm_add_test(pages_phishing LABEL pages SOURCES ${CMAKE_CURRENT_LIST_DIR}/PhishingDemoPageTest.cpp
  LIBS holm_app holm_fakes)
