#include "app/QtTextTranslator.h"

#include "ui/AppLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace holm {

namespace {

// The name of Qt's translation for the language; empty for Qt's English.
QString qtLanguage(AppLanguage language)
{
    switch (language) {
    case AppLanguage::ko:
        return QStringLiteral("ko");
    case AppLanguage::ja:
        return QStringLiteral("ja");
    // The interface writes Simplified Chinese.
    case AppLanguage::zh:
        return QStringLiteral("zh_CN");
    case AppLanguage::ru:
        return QStringLiteral("ru");
    // Qt ships no Hindi translation of its own texts.
    case AppLanguage::hi:
    case AppLanguage::en:
        return {};
    }
    return {};
}

} // namespace

QtTextTranslator::QtTextTranslator(QObject *parent)
    : QObject(parent)
{
}

QtTextTranslator::~QtTextTranslator()
{
    if (m_translator)
        QCoreApplication::removeTranslator(m_translator.get());
}

void QtTextTranslator::follow(const QString &languageCode)
{
    const QString wanted = qtLanguage(currentLanguage(languageCode));
    if (wanted == m_installed && (m_translator || wanted.isEmpty()))
        return;
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator.get());
        m_translator.reset();
    }
    m_installed.clear();
    if (wanted.isEmpty())
        return;
    auto translator = std::make_unique<QTranslator>();
    // Without the translation package Qt's English shows, as before it.
    if (!translator->load(QStringLiteral("qtbase_") + wanted, QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return;
    QCoreApplication::installTranslator(translator.get());
    m_translator = std::move(translator);
    m_installed = wanted;
}

} // namespace holm
