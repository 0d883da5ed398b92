#pragma once

#include "PlatformServices.h"
#include "settings/BuildSettings.h"

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace holm {

class Dialogs;
class FileSystem;
class Workspace;

// The phishing and smishing demonstration: shows one envelope image (a
// bundled sample or an imported PNG) and judges it by the SHA-256 digest of
// its bytes against the digests of genuine issued envelopes. Nothing else in
// the image is looked at.
class EnvelopePreflightService : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString selectedID READ selectedID WRITE setSelectedID NOTIFY selectedIDChanged)
    Q_PROPERTY(QImage image READ image NOTIFY imageChanged)
    Q_PROPERTY(QString selectedName READ selectedName NOTIFY selectedNameChanged)
    Q_PROPERTY(Verdict verdict READ verdict NOTIFY verdictChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)

public:
    enum class Verdict { Idle, Verified, Unverified };
    Q_ENUM(Verdict)

    struct Sample {
        QString id;
        QString label;
        QString fileName;
        bool operator==(const Sample &) const = default;
    };

    // Largest image accepted, in bytes (32 MiB).
    static constexpr qint64 kMaximumImageSize = 33554432;

    static const QString initialMessage;
    static const QString sampleMissingMessage;
    static const QString imageLoadedMessage;
    static const QString imageRefusedMessage;
    static const QString nothingToJudgeMessage;
    static const QString verifiedMessage;
    static const QString unverifiedMessage;

    // Uses services.dialogs, services.workspace and services.files; the
    // issuer page and the trusted digests come from settings.
    EnvelopePreflightService(const PlatformServices &services, const BuildSettings &settings,
                             QObject *parent = nullptr);

    const QList<Sample> &samples() const { return m_samples; }
    const QSet<QString> &trustedIssuedDigests() const { return m_trustedIssuedDigests; }

    QString selectedID() const { return m_selectedID; }
    void setSelectedID(const QString &id);
    QImage image() const { return m_image; }
    QString selectedName() const { return m_selectedName; }
    Verdict verdict() const { return m_verdict; }
    QString message() const { return m_message; }
    // The bytes of the image on show: what a judgment looks at.
    const std::optional<QByteArray> &selectedData() const { return m_selectedData; }

    // Loads the bundled image of the sample named by selectedID.
    void loadSelectedSample();
    // Asks for one PNG file and loads it; a cancelled panel changes nothing.
    void importEnvelopeImage();
    // Reads, checks and shows one image file (a file path or a ":/" resource).
    void loadEnvelopeImage(const QString &path);
    // Judges the bytes of the image on show.
    void judgeSelectedEnvelope();
    // Opens the issuer's page in the default browser.
    void openIssuerSite();

    // Folders searched in order for a sample's image. The application keeps
    // the compiled-in ":/DemoEnvelopes" then ":/"; tests point it elsewhere.
    void setResourceFolders(const QStringList &folders) { m_resourceFolders = folders; }

Q_SIGNALS:
    void selectedIDChanged();
    void imageChanged();
    void selectedNameChanged();
    void verdictChanged();
    void messageChanged();

private:
    void setVerdict(Verdict verdict);
    void setMessage(const QString &message);
    void refuse(const QString &message);
    bool fileExists(const QString &path) const;
    std::optional<QByteArray> readEnvelopeFile(const QString &path);

    QList<Sample> m_samples;
    QString m_selectedID;
    QImage m_image;
    QString m_selectedName;
    Verdict m_verdict = Verdict::Idle;
    QString m_message;
    QSet<QString> m_trustedIssuedDigests;
    std::optional<QByteArray> m_selectedData;

    QUrl m_issuerPage;
    Dialogs *m_dialogs;
    Workspace *m_workspace;
    FileSystem *m_files;
    QStringList m_resourceFolders;
};

size_t qHash(const EnvelopePreflightService::Sample &sample, size_t seed = 0);

} // namespace holm
