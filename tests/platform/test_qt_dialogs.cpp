// The Qt open and save panels as the user meets them: what the folder shows,
// and whether their columns fit.

#include "widgets/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QScreen>
#include <QSettings>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <functional>

namespace holm::test {
namespace {

// Runs inspect on the panel once it is up, then cancels it.
void whilePanelShows(const std::function<void(QFileDialog &)> &inspect)
{
    QTimer::singleShot(0, qApp, [inspect] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog) {
            ADD_FAILURE() << "no file panel came up";
            return;
        }
        inspect(*dialog);
        dialog->reject();
    });
}

// The names the panel's list shows for its current folder, once it has read it.
QStringList listedNames(QFileDialog &dialog, const QString &expected)
{
    auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
    if (!view)
        return {};
    QStringList names;
    const bool seen = QTest::qWaitFor([&] {
        names.clear();
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row)
            names.append(view->model()->index(row, 0, root).data().toString());
        return names.contains(expected);
    });
    EXPECT_TRUE(seen) << "the panel never listed " << expected.toStdString();
    return names;
}

class QtDialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        for (const char *name : { ".bashrc", ".profile", "notes.txt" }) {
            QFile file(m_home.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        ASSERT_TRUE(QDir(m_home.path()).mkdir(QStringLiteral(".config")));
        ASSERT_TRUE(QDir(m_home.path()).mkdir(QStringLiteral("Documents")));
        // The open panels name no start folder: they open where the program runs.
        m_previous = QDir::currentPath();
        QDir::setCurrent(m_home.path());
        m_window.resize(1240, 800);
        m_window.show();
    }
    void TearDown() override { QDir::setCurrent(m_previous); }

    QTemporaryDir m_home;
    QString m_previous;
    QWidget m_window;
};

// A hidden file listed in the open panel is one click from being protected,
// which deletes the original: the panels list what the desktop lists.
TEST_F(QtDialogsTest, OpenPanelsLeaveHiddenFilesOut)
{
    QtDialogs dialogs(&m_window);
    struct Case {
        bool folders;
        const char *shown;
        QStringList hidden;
    };
    for (const Case &c : { Case { false, "notes.txt",
                               { QStringLiteral(".bashrc"), QStringLiteral(".profile"), QStringLiteral(".config") } },
             Case { true, "Documents", { QStringLiteral(".config") } } }) {
        SCOPED_TRACE(c.folders ? "folder panel" : "file panel");
        QStringList names;
        whilePanelShows([&](QFileDialog &dialog) { names = listedNames(dialog, QString::fromLatin1(c.shown)); });
        OpenPanelRequest request;
        request.chooseDirectories = c.folders;
        request.prompt = QStringLiteral("Protect");
        EXPECT_FALSE(dialogs.openPanel(request).has_value());
        EXPECT_TRUE(names.contains(QString::fromLatin1(c.shown))) << names.join(u' ').toStdString();
        for (const QString &name : c.hidden)
            EXPECT_FALSE(names.contains(name)) << name.toStdString();
    }
}

// In every interface language the list's size, type and date columns are
// at least as wide as their headings, every column fits in the panel as it
// opens, and the panel fits on the screen.
TEST_F(QtDialogsTest, PanelsOpenWideEnoughForTheirColumns)
{
    // Qt's panels keep the sidebar's width between sessions; one dragged
    // wider last time leaves the list less room.
    QSettings qtSettings(QSettings::UserScope, QStringLiteral("QtProject"));
    const QVariant sidebarWidth = qtSettings.value(QStringLiteral("FileDialog/sidebarWidth"));
    qtSettings.setValue(QStringLiteral("FileDialog/sidebarWidth"), 200);
    qtSettings.sync();
    QtDialogs dialogs(&m_window);
    const auto check = [](QFileDialog &dialog) {
        auto *view = dialog.findChild<QTreeView *>(QStringLiteral("treeView"));
        ASSERT_NE(view, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        const QHeaderView *header = view->header();
        // A heading shows whole when its text and the margins either side fit.
        const int margins = 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
        for (int column = 1; column < header->count(); ++column) {
            const QString heading = header->model()->headerData(column, Qt::Horizontal).toString();
            EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(heading) + margins)
                << heading.toStdString();
        }
        EXPECT_LE(header->length(), view->viewport()->width())
            << "panel " << dialog.width() << "x" << dialog.height() << ", columns " << header->length() << " in "
            << view->viewport()->width();
        const QRect screen = dialog.screen()->availableGeometry();
        EXPECT_LE(dialog.width(), screen.width());
        EXPECT_LE(dialog.height(), screen.height());
    };
    for (const QString &language : { QString(), QStringLiteral("ru"), QStringLiteral("ko"), QStringLiteral("ja") }) {
        SCOPED_TRACE(language.isEmpty() ? "en" : language.toStdString());
        QTranslator translator;
        if (!language.isEmpty()) {
            ASSERT_TRUE(translator.load(
                QStringLiteral("qtbase_") + language, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
                << "Qt's translations are not installed";
            QCoreApplication::installTranslator(&translator);
        }
        whilePanelShows(check);
        EXPECT_FALSE(dialogs.openPanel(OpenPanelRequest {}).has_value());
        whilePanelShows(check);
        SavePanelRequest save;
        save.proposedName = QStringLiteral("report.pdf");
        EXPECT_FALSE(dialogs.savePanel(save).has_value());
        QCoreApplication::removeTranslator(&translator);
    }
    if (sidebarWidth.isValid())
        qtSettings.setValue(QStringLiteral("FileDialog/sidebarWidth"), sidebarWidth);
    else
        qtSettings.remove(QStringLiteral("FileDialog/sidebarWidth"));
}

} // namespace
} // namespace holm::test
