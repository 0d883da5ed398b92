# The document exchange's pages: the PDF preview view, the Authentic transfer
# and Document judgment pages, the verified preview sheet, and the desktop's
# sharing they offer.
holm_add_test(pages_pdf_preview LABEL pages SOURCES PdfPreviewTest.cpp LIBS holm_pages)
holm_add_test(pages_desktop_sharing LABEL pages SOURCES DesktopSharingTest.cpp LIBS holm_platform Qt6::DBus)
holm_add_test(pages_transfer LABEL pages SOURCES TransferPageTest.cpp DocumentDesk.h LIBS holm_app holm_fakes)
holm_add_test(pages_judgment LABEL pages SOURCES JudgmentPageTest.cpp DocumentDesk.h LIBS holm_app holm_fakes)
holm_add_test(pages_document_flow LABEL pages SOURCES DocumentFlowTest.cpp DocumentDesk.h LIBS holm_app holm_fakes)
holm_add_test(pages_preview_text LABEL pages SOURCES PreviewTextViewTest.cpp LIBS holm_pages)
