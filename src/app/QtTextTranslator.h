#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QTranslator;

namespace holm {

// Qt's own texts (the file dialogs' labels and buttons, their overwrite
// question, the standard button texts) in the interface language, from the
// distribution's Qt translations. Without it they stay English in every
// interface language.
class QtTextTranslator final : public QObject {
    Q_OBJECT
public:
    explicit QtTextTranslator(QObject *parent = nullptr);
    ~QtTextTranslator() override;

    // Installs the translation of the interface language of the stored code
    // in place of the one before. English, and a language Qt has no
    // translation for (Hindi), leave Qt's texts as Qt writes them.
    void follow(const QString &languageCode);

    // The language of the installed translation ("ko", "zh_CN", ...), empty
    // when Qt's own English shows.
    QString installedLanguage() const { return m_installed; }

private:
    std::unique_ptr<QTranslator> m_translator;
    QString m_installed;
};

} // namespace holm
