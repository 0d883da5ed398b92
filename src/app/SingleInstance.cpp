#include "app/SingleInstance.h"

#include "files/FileSystem.h"
#include "files/Folders.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSysInfo>
#include <QThread>
#include <QWidget>

#include <cerrno>
#include <cstring>
#include <signal.h>
#include <unistd.h>

namespace holm {

namespace {

// The whole conversation: the launch sends one request line, the running
// copy answers one line once its window has been brought forward.
constexpr QByteArrayView kActivate = "ACTIVATE";
constexpr QByteArrayView kDone = "OK\n";
// A request longer than this is not ours; drop it instead of buffering.
constexpr qint64 kMaxRequest = 4096;
constexpr int kRetryMsecs = 50;

// Tokens are opaque printable text; keep anything else out of the line.
QByteArray cleanToken(const QString &token)
{
    QByteArray bytes = token.toUtf8().left(1024);
    bytes.removeIf([](char c) { return static_cast<unsigned char>(c) < 0x21; });
    return bytes;
}

// Whether the copy named in a lock file has ended, judged as QLockFile
// judges it before it removes a stale lock: written on this machine, and
// written before the last boot or naming a process that is gone or now runs
// another program. Only such a lock can be one that the lock file failed to
// remove; any other lock has a holder that may still run.
bool holderHasEnded(const QString &lockPath)
{
    QFile file(lockPath);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    auto line = [&file] {
        QByteArray text = file.readLine();
        if (text.endsWith('\n'))
            text.chop(1);
        return text;
    };
    const qint64 pid = line().toLongLong();
    const QString program = QString::fromUtf8(line());
    const QString host = QString::fromUtf8(line());
    const QByteArray hostId = line();
    const QByteArray bootId = line();
    if (pid <= 0)
        return false;
    bool sameHost = host.isEmpty() || host == QSysInfo::machineHostName();
    if (!hostId.isEmpty() && !QSysInfo::machineUniqueId().isEmpty())
        sameHost = hostId == QSysInfo::machineUniqueId();
    if (!sameHost)
        return false;
    if (!bootId.isEmpty() && bootId != QSysInfo::bootUniqueId())
        return true;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return true;
    QString running = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid)).symLinkTarget();
    running.remove(QStringLiteral(" (deleted)"));
    return !running.isEmpty() && QFileInfo(running).fileName() != QFileInfo(program).fileName();
}

} // namespace

SingleInstance::SingleInstance(QString lockFolder, QStringList socketFolders, QString name, QObject *parent)
    : QObject(parent)
    , m_lockFolder(std::move(lockFolder))
    , m_socketFolders(std::move(socketFolders))
    , m_name(std::move(name))
{
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    // The lock goes last: while it is held no other copy may take the socket name.
    if (m_lock)
        m_lock->unlock();
}

QString SingleInstance::defaultLockFolder()
{
    // The folder that holds the vault's own folder: the lock must be found
    // by every copy that would open this vault, whatever its runtime folder.
    return QDir(Folders::standard().applicationSupportPath()).filePath(QStringLiteral("KestruneHolmcrest"));
}

QString SingleInstance::lockPath() const
{
    return QDir(m_lockFolder).filePath(m_name + QStringLiteral(".lock"));
}

QString SingleInstance::socketPath(const QString &socketFolder) const
{
    // One runtime folder may serve copies over different data folders (two
    // vaults, each with its own lock): each vault's copy answers on its own
    // name, so a launch reaches the copy that holds the lock it found.
    QString vault = QFileInfo(m_lockFolder).canonicalFilePath();
    if (vault.isEmpty())
        vault = QDir::cleanPath(QFileInfo(m_lockFolder).absoluteFilePath());
    const QByteArray digest = QCryptographicHash::hash(QFile::encodeName(vault), QCryptographicHash::Sha256);
    return QDir(socketFolder)
        .filePath(m_name + u'-' + QString::fromLatin1(digest.left(8).toHex()) + QStringLiteral(".socket"));
}

QString SingleInstance::launchActivationToken()
{
    // Wayland's activation token, else the X11 startup id. Read these before
    // the application object exists: the platform plug-ins consume them.
    QString token = qEnvironmentVariable("XDG_ACTIVATION_TOKEN");
    if (token.isEmpty())
        token = qEnvironmentVariable("DESKTOP_STARTUP_ID");
    return token;
}

SingleInstance::Outcome SingleInstance::claim(const QString &activationToken, std::chrono::milliseconds timeout)
{
    m_refusal = StartRefusal { StartRefusal::Reason::NoLock, m_lockFolder, lockPath() };
    try {
        // The data folder may be a link to another disk, as the vault may;
        // only the socket's folder must be private to this user.
        FileSystem::real().makeDirectory(m_lockFolder, 0700);
    } catch (const FileError &error) {
        m_refusal.systemError = QString::fromStdString(error.what());
        return Outcome::Failed;
    }

    m_lock = std::make_unique<QLockFile>(lockPath());
    // A running copy may hold the lock for weeks: never judge it by age. A
    // lock whose process is gone (or whose number now belongs to another
    // program) is still recovered.
    m_lock->setStaleLockTime(0);

    const QDeadlineTimer deadline(timeout);
    for (;;) {
        if (m_lock->tryLock(0)) {
            // Without the socket, later launches cannot hand over and give up
            // after their timeout; the lock alone still keeps them out.
            listen();
            return Outcome::Primary;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            m_refusal.systemError = m_lock->error() == QLockFile::PermissionError
                ? QString::fromLocal8Bit(std::strerror(EACCES))
                : QString();
            return Outcome::Failed;
        }
        // The running copy may have just taken the lock and not listen yet,
        // or be ending and about to release it: try both again until the deadline.
        if (handOver(activationToken, static_cast<int>(deadline.remainingTime())))
            return Outcome::HandedOver;
        if (deadline.hasExpired()) {
            m_refusal = heldLockRefusal();
            return Outcome::Failed;
        }
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(kRetryMsecs, deadline.remainingTime())));
    }
}

StartRefusal SingleInstance::heldLockRefusal() const
{
    StartRefusal refusal { StartRefusal::Reason::Held, m_lockFolder, lockPath() };
    m_lock->getLockInfo(&refusal.pid, &refusal.host, nullptr);
    // The lock file removes a lock whose copy has ended before it reports
    // the lock as taken; one that is still there after the whole wait could
    // not be removed, and naming its ended process as running would send
    // the user looking for a copy that does not exist.
    if (holderHasEnded(lockPath()))
        refusal.reason = StartRefusal::Reason::StaleLock;
    return refusal;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    // A folder may be private and still not take the socket: a socket's
    // path has a short limit, which a deep runtime folder exceeds. Launches
    // ask in every private folder, so the next one serves as well.
    for (const QString &folder : m_socketFolders) {
        if (!Folders::isOwnPrivateFolder(folder, true))
            continue;
        // A socket file left by a copy that died would refuse the name; we hold the lock, so it is stale.
        const QString path = socketPath(folder);
        QLocalServer::removeServer(path);
        if (m_server->listen(path)) {
            m_listeningPath = path;
            break;
        }
    }
    if (m_listeningPath.isEmpty())
        return false;
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (m_server->hasPendingConnections())
            serveConnection();
    });
    return true;
}

void SingleInstance::serveConnection()
{
    QLocalSocket *socket = m_server->nextPendingConnection();
    if (!socket)
        return;
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
        if (!socket->canReadLine()) {
            if (socket->bytesAvailable() > kMaxRequest)
                socket->abort();
            return;
        }
        const QByteArray line = socket->readLine(kMaxRequest).trimmed();
        const qsizetype space = line.indexOf(' ');
        const QByteArray verb = space < 0 ? line : line.left(space);
        if (verb != kActivate) {
            socket->abort();
            return;
        }
        const QByteArray token = space < 0 ? QByteArray() : line.mid(space + 1);
        Q_EMIT activationRequested(QString::fromUtf8(token));
        socket->write(kDone.data(), kDone.size());
        socket->disconnectFromServer();
    });
}

bool SingleInstance::handOver(const QString &activationToken, int msecs)
{
    const QDeadlineTimer deadline(std::max(msecs, 0));
    QByteArray request = kActivate.toByteArray();
    const QByteArray token = cleanToken(activationToken);
    if (!token.isEmpty())
        request += ' ' + token;
    request += '\n';
    // The running copy listens in the first of the folders that was private
    // when it started, which need not be the first that is private now (a
    // folder another user held then may be gone since): ask in each.
    for (const QString &folder : m_socketFolders) {
        if (Folders::isOwnPrivateFolder(folder, false) && handOverAt(socketPath(folder), request, deadline))
            return true;
    }
    return false;
}

bool SingleInstance::handOverAt(const QString &path, const QByteArray &request, const QDeadlineTimer &deadline)
{
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime())))
        return false;
    socket.write(request);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime())))
        return false;
    // The running copy answers from its event loop, which may still be busy building its window.
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() || !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
            return false;
    }
    return socket.readLine(kMaxRequest) == kDone;
}

void SingleInstance::bringForward(QWidget &window, const QString &activationToken)
{
    // Wayland grants the focus only with the launch's token; the platform
    // plug-in reads it from here when asked to activate.
    if (!activationToken.isEmpty())
        qputenv("XDG_ACTIVATION_TOKEN", activationToken.toUtf8());
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace holm
