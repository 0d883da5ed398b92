#include "EnvelopePreflightService.h"

#include "UppercaseHexDigits.h"

#include "crypto/Crypto.h"
#include "dialogs/Dialogs.h"
#include "files/FileSystem.h"
#include "image/BoundedImage.h"
#include "workspace/Workspace.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

// The sample images are compiled into this static library; naming their
// initialiser keeps the linker from dropping them.
static void initialiseDemoEnvelopeResources()
{
    Q_INIT_RESOURCE(demo_envelopes);
}

namespace holm {

const QString EnvelopePreflightService::initialMessage = QStringLiteral("수신 유형을 선택해 봉투 이미지를 가져오세요.");
const QString EnvelopePreflightService::sampleMissingMessage = QStringLiteral("시연 이미지를 찾을 수 없습니다.");
const QString EnvelopePreflightService::imageLoadedMessage =
    QStringLiteral("이미지를 눌러 발송기관과 수신 내용을 확인하세요.");
const QString EnvelopePreflightService::imageRefusedMessage =
    QStringLiteral("32MB 이하의 PNG 봉투 이미지만 확인할 수 있습니다.");
const QString EnvelopePreflightService::nothingToJudgeMessage = QStringLiteral("먼저 PNG 봉투 이미지를 선택하세요.");
const QString EnvelopePreflightService::verifiedMessage = QStringLiteral("발신기관과 수신 내용이 확인되었습니다.");
const QString EnvelopePreflightService::unverifiedMessage =
    QStringLiteral("수신 이미지의 발신기관과 안전성을 확인할 수 없습니다.");

namespace {

bool isResourcePath(const QString &path)
{
    return path.startsWith(QLatin1Char(':'));
}

} // namespace

EnvelopePreflightService::EnvelopePreflightService(const PlatformServices &services, const BuildSettings &settings,
                                                   QObject *parent)
    : QObject(parent)
    , m_samples{
          {QStringLiteral("genuine-disaster"), QStringLiteral("국가기관 · 재난 안내"),
           QStringLiteral("01-jinbon-disaster-management-issued.png")},
          {QStringLiteral("genuine-bank"), QStringLiteral("금융기관 · 금융 안내"),
           QStringLiteral("02-jinbon-bank-marketing-issued.png")},
          {QStringLiteral("genuine-telecom"), QStringLiteral("통신사 · 마케팅 안내"),
           QStringLiteral("03-jinbon-telecom-marketing-issued.png")},
          {QStringLiteral("genuine-company"), QStringLiteral("일반기업 · 제품 안내"),
           QStringLiteral("04-pelmora-shopping-issued.png")},
          {QStringLiteral("fake-disaster"), QStringLiteral("검증 실패 · 재난 안내"), QStringLiteral("01-fake-disaster.png")},
          {QStringLiteral("fake-bank"), QStringLiteral("검증 실패 · 금융 안내"), QStringLiteral("02-fake-bank.png")},
          {QStringLiteral("fake-telecom"), QStringLiteral("검증 실패 · 통신 안내"), QStringLiteral("03-fake-telecom.png")},
          {QStringLiteral("fake-company"), QStringLiteral("검증 실패 · 쇼핑 안내"), QStringLiteral("04-fake-company.png")},
      }
    , m_selectedID(QStringLiteral("genuine-disaster"))
    , m_message(initialMessage)
    , m_issuerPage(settings.issuerPageUrl)
    , m_dialogs(services.dialogs)
    , m_workspace(services.workspace)
    , m_files(services.files)
    , m_resourceFolders{QStringLiteral(":/DemoEnvelopes"), QStringLiteral(":")}
{
    initialiseDemoEnvelopeResources();
    for (const QString &digest : settings.trustedEnvelopeDigests)
        m_trustedIssuedDigests.insert(digest);
}

void EnvelopePreflightService::setSelectedID(const QString &id)
{
    if (m_selectedID == id)
        return;
    m_selectedID = id;
    Q_EMIT selectedIDChanged();
}

void EnvelopePreflightService::setVerdict(Verdict verdict)
{
    if (m_verdict == verdict)
        return;
    m_verdict = verdict;
    Q_EMIT verdictChanged();
}

void EnvelopePreflightService::setMessage(const QString &message)
{
    if (m_message == message)
        return;
    m_message = message;
    Q_EMIT messageChanged();
}

void EnvelopePreflightService::refuse(const QString &message)
{
    setVerdict(Verdict::Unverified);
    setMessage(message);
}

bool EnvelopePreflightService::fileExists(const QString &path) const
{
    if (isResourcePath(path)) {
        const QFileInfo info(path);
        return info.exists() && info.isFile();
    }
    return m_files->exists(path) && !m_files->isDirectory(path);
}

void EnvelopePreflightService::loadSelectedSample()
{
    const auto sample = std::find_if(m_samples.cbegin(), m_samples.cend(),
                                     [this](const Sample &s) { return s.id == m_selectedID; });
    if (sample == m_samples.cend())
        return;

    QString name = sample->fileName;
    name.remove(QStringLiteral(".png"));
    for (const QString &folder : m_resourceFolders) {
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        if (fileExists(path)) {
            loadEnvelopeImage(path);
            return;
        }
    }
    refuse(sampleMissingMessage);
}

void EnvelopePreflightService::importEnvelopeImage()
{
    OpenPanelRequest request;
    request.chooseDirectories = false;
    request.allowedExtensions = {QStringLiteral("png")};
    if (const std::optional<QString> chosen = m_dialogs->openPanel(request))
        loadEnvelopeImage(*chosen);
}

std::optional<QByteArray> EnvelopePreflightService::readEnvelopeFile(const QString &path)
{
    QByteArray data;
    if (isResourcePath(path)) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumImageSize)
            return std::nullopt;
        data = file.readAll();
    } else {
        try {
            // An oversized file is refused before a byte of it is read.
            if (m_files->size(path) > kMaximumImageSize)
                return std::nullopt;
            data = m_files->readAll(path);
        } catch (const FileError &) {
            return std::nullopt;
        }
    }
    // The file may have grown since its size was taken.
    if (data.size() > kMaximumImageSize)
        return std::nullopt;
    return data;
}

void EnvelopePreflightService::loadEnvelopeImage(const QString &path)
{
    std::optional<QByteArray> data = readEnvelopeFile(path);
    if (!data || data->size() < 4 || !data->startsWith("\x89PNG")) {
        refuse(imageRefusedMessage);
        return;
    }
    QImage decoded = image::decodeBounded(*data);
    if (decoded.isNull()) {
        refuse(imageRefusedMessage);
        return;
    }

    m_selectedData = std::move(*data);
    m_image = std::move(decoded);
    Q_EMIT imageChanged();
    const QString name = QFileInfo(path).fileName();
    if (m_selectedName != name) {
        m_selectedName = name;
        Q_EMIT selectedNameChanged();
    }
    setVerdict(Verdict::Idle);
    setMessage(imageLoadedMessage);
}

void EnvelopePreflightService::judgeSelectedEnvelope()
{
    if (!m_selectedData) {
        refuse(nothingToJudgeMessage);
        return;
    }
    const QString digest = uppercaseHexDigits(crypto::sha256(*m_selectedData)).join(QString());
    if (m_trustedIssuedDigests.contains(digest)) {
        setVerdict(Verdict::Verified);
        setMessage(verifiedMessage);
    } else {
        setVerdict(Verdict::Unverified);
        setMessage(unverifiedMessage);
    }
}

void EnvelopePreflightService::openIssuerSite()
{
    if (m_issuerPage.isEmpty() || !m_issuerPage.isValid())
        return;
    m_workspace->open(m_issuerPage);
}

size_t qHash(const EnvelopePreflightService::Sample &sample, size_t seed)
{
    return qHashMulti(seed, sample.id, sample.label, sample.fileName);
}

} // namespace holm
