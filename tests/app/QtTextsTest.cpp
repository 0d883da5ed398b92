// Qt's own texts (the file panels' labels and buttons, their overwrite
// question) follow the interface language chosen in the picker.

#include "AppTestSupport.h"

#include <QFileDialog>
#include <QLabel>

namespace holm::test {
namespace {

class QtTextsTest : public ShellFixture {
protected:
    void choose(AppLanguage language)
    {
        chooseLanguage(language);
        ASSERT_EQ(view().languageCode(), rawValue(language));
    }

    // What a file panel opened now shows beside its folder menu.
    static QString lookInLabel()
    {
        QFileDialog dialog;
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        auto *label = dialog.findChild<QLabel *>(QStringLiteral("lookInLabel"));
        return label ? label->text() : QString();
    }
    static QString overwriteQuestion()
    {
        return QCoreApplication::translate("QFileDialog", "%1 already exists.\nDo you want to replace it?");
    }
};

TEST_F(QtTextsTest, FilePanelTextsFollowThePicker)
{
    const QString english = QStringLiteral("Look in:");
    // Korean is the interface language before any choice.
    view();
    const QString korean = lookInLabel();
    EXPECT_NE(korean, english);
    EXPECT_NE(overwriteQuestion(), QStringLiteral("%1 already exists.\nDo you want to replace it?"));

    QStringList seen { korean };
    for (AppLanguage language : { AppLanguage::ru, AppLanguage::ja, AppLanguage::zh }) {
        SCOPED_TRACE(rawValue(language).toStdString());
        choose(language);
        const QString text = lookInLabel();
        EXPECT_FALSE(seen.contains(text)) << text.toStdString();
        seen.append(text);
    }
    // English, and Hindi, which Qt has no translation for, show Qt's own English.
    for (AppLanguage language : { AppLanguage::en, AppLanguage::hi }) {
        SCOPED_TRACE(rawValue(language).toStdString());
        choose(language);
        EXPECT_EQ(lookInLabel(), english);
        EXPECT_EQ(overwriteQuestion(), QStringLiteral("%1 already exists.\nDo you want to replace it?"));
    }

    // The next start follows the stored choice; closing the window leaves Qt's English.
    choose(AppLanguage::ru);
    const QString russian = lookInLabel();
    restart();
    EXPECT_EQ(lookInLabel(), russian);
    closeView();
    EXPECT_EQ(lookInLabel(), english);
}

} // namespace
} // namespace holm::test
