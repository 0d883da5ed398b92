# The protected files page, the Security centre and the phone sheet.
set(_vault_phone_support ${CMAKE_CURRENT_LIST_DIR}/VaultPhoneFixture.h ${CMAKE_CURRENT_LIST_DIR}/../app/AppTestSupport.h)
holm_add_test(pages_protected_files LABEL pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ProtectedFilesPageTest.cpp ${_vault_phone_support} LIBS holm_app holm_fakes)
holm_add_test(pages_security_center LABEL pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SecurityCenterPageTest.cpp ${_vault_phone_support} LIBS holm_app holm_fakes)
holm_add_test(pages_approval_sheet LABEL pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ApprovalSheetViewTest.cpp ${_vault_phone_support} LIBS holm_app holm_fakes)
holm_add_test(pages_vault_phone_flows LABEL pages
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/VaultPhoneFlowsTest.cpp ${_vault_phone_support} LIBS holm_app holm_fakes)
