#include "app/StartRefusal.h"

#include "app/ApplicationIdentity.h"
#include "app/ContentView.h"
#include "defaults/Defaults.h"

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <array>
#include <cstdio>

namespace holm {

namespace {

// In AppLanguage order (ko, en, ja, zh, hi, ru).
using Texts = std::array<const char16_t *, 6>;

constexpr Texts kHeldHeadline { u"Kestrune Holmcrest가 이미 실행 중이지만 그 창을 앞으로 가져오지 못했습니다.",
    u"Kestrune Holmcrest is already running, but its window could not be brought forward.",
    u"Kestrune Holmcrest はすでに実行中ですが、そのウィンドウを前面に表示できませんでした。",
    u"Kestrune Holmcrest 已在运行，但无法将其窗口调到前台。",
    u"Kestrune Holmcrest पहले से चल रहा है, लेकिन उसकी विंडो सामने नहीं लाई जा सकी।",
    u"Kestrune Holmcrest уже запущен, но его окно не удалось вывести на передний план." };
// %1 the data folder, %2 who holds it (below, or nothing), %3 the lock file.
constexpr Texts kHeldDetails {
    u"다른 실행본%2이 %1의 데이터를 사용하고 있습니다. 먼저 그 실행본을 종료하세요. 더 이상 실행 중이 아니면 %3 "
    u"파일을 삭제하세요.",
    u"Another copy%2 is using the data in %1. Close that copy first; if it no longer runs, remove %3.",
    u"別のコピー%2が %1 のデータを使用しています。先にそのコピーを終了してください。実行されていない場合は %3 "
    u"を削除してください。",
    u"另一个副本%2正在使用 %1 中的数据。请先关闭该副本；如果它已不再运行，请删除 %3。",
    u"एक अन्य प्रति%2 %1 का डेटा उपयोग कर रही है। पहले उस प्रति को बंद करें; यदि वह अब नहीं चल रही, तो %3 "
    u"हटाएँ।",
    u"Другая копия%2 использует данные в %1. Сначала закройте её; если она больше не работает, удалите %3."
};
// %1 the process number, %2 the machine.
constexpr Texts kHolder { u"(%2 컴퓨터의 프로세스 %1)", u" (process %1 on %2)", u"（%2 上のプロセス %1）",
    u"（%2 上的进程 %1）", u" (%2 पर प्रक्रिया %1)", u" (процесс %1 на %2)" };

constexpr Texts kStaleHeadline {
    u"Kestrune Holmcrest를 시작할 수 없습니다. 종료된 실행본이 남긴 잠금 파일을 삭제할 수 없습니다.",
    u"Kestrune Holmcrest cannot start: a copy that has ended left its lock behind, and the lock cannot be removed.",
    u"Kestrune Holmcrest を起動できません。終了したコピーが残したロックファイルを削除できません。",
    u"无法启动 Kestrune Holmcrest：已结束的副本留下了锁文件，且无法删除。",
    u"Kestrune Holmcrest शुरू नहीं हो सकता: बंद हो चुकी प्रति ने अपनी लॉक फ़ाइल छोड़ दी है, और उसे हटाया नहीं जा "
    u"सकता।",
    u"Не удаётся запустить Kestrune Holmcrest: завершившаяся копия оставила файл блокировки, и его нельзя удалить."
};
// %1 the lock file, %2 the process that held it, %3 the data folder.
constexpr Texts kStaleDetails {
    u"%1 파일을 잡고 있던 프로세스 %2는 더 이상 실행 중이 아닙니다. %3 폴더가 읽기 전용일 수 있습니다. 쓰기 "
    u"가능하게 하거나 잠금 파일을 직접 삭제하세요.",
    u"Process %2, which held %1, no longer runs. The folder %3 may be read-only: make it writable, or remove the "
    u"lock by hand.",
    u"%1 を保持していたプロセス %2 はすでに実行されていません。フォルダー %3 "
    u"が読み取り専用の可能性があります。書き込み可能にするか、ロックファイルを手動で削除してください。",
    u"持有 %1 的进程 %2 已不再运行。文件夹 %3 可能是只读的：请使其可写，或手动删除该锁文件。",
    u"%1 रखने वाली प्रक्रिया %2 अब नहीं चल रही है। फ़ोल्डर %3 केवल पढ़ने योग्य हो सकता है: उसे लिखने योग्य "
    u"बनाएँ, या लॉक फ़ाइल स्वयं हटाएँ।",
    u"Процесс %2, удерживавший %1, больше не работает. Папка %3, возможно, доступна только для чтения: разрешите "
    u"запись в неё или удалите файл блокировки вручную."
};

constexpr Texts kNoLockHeadline {
    u"Kestrune Holmcrest를 시작할 수 없습니다. 데이터 폴더에 잠금 파일을 만들 수 없습니다.",
    u"Kestrune Holmcrest cannot start: its lock cannot be created in its data folder.",
    u"Kestrune Holmcrest を起動できません。データフォルダーにロックファイルを作成できません。",
    u"无法启动 Kestrune Holmcrest：无法在其数据文件夹中创建锁文件。",
    u"Kestrune Holmcrest शुरू नहीं हो सकता: उसके डेटा फ़ोल्डर में लॉक फ़ाइल नहीं बनाई जा सकती।",
    u"Не удаётся запустить Kestrune Holmcrest: не удаётся создать файл блокировки в папке данных."
};

constexpr Texts kClose { u"확인", u"OK", u"OK", u"确定", u"ठीक है", u"ОК" };

QString pick(const Texts &texts, AppLanguage language)
{
    return QString::fromUtf16(texts[std::size_t(columnIndex(language))]);
}

} // namespace

QString StartRefusal::headline(AppLanguage language) const
{
    switch (reason) {
    case Reason::Held:
        return pick(kHeldHeadline, language);
    case Reason::StaleLock:
        return pick(kStaleHeadline, language);
    case Reason::NoLock:
        break;
    }
    return pick(kNoLockHeadline, language);
}

QString StartRefusal::details(AppLanguage language) const
{
    const QString folder = QDir::toNativeSeparators(dataFolder);
    const QString lock = QDir::toNativeSeparators(lockPath);
    const QString process = pid > 0 ? QString::number(pid) : QStringLiteral("?");
    switch (reason) {
    case Reason::Held: {
        // The holder may run in another session or on another machine sharing
        // this home folder; a lock left by a machine that went down is only
        // ever removed by hand, so its name and machine help to judge.
        const QString holder
            = pid > 0 ? pick(kHolder, language).arg(process, host.isEmpty() ? QStringLiteral("?") : host) : QString();
        return pick(kHeldDetails, language).arg(folder, holder, lock);
    }
    case Reason::StaleLock:
        return pick(kStaleDetails, language).arg(lock, process, folder);
    case Reason::NoLock:
        break;
    }
    return systemError.isEmpty() ? lock : lock + QStringLiteral(": ") + systemError;
}

QString StartRefusal::consoleText() const
{
    return headline(AppLanguage::en) + u' ' + details(AppLanguage::en);
}

std::unique_ptr<QMessageBox> StartRefusal::window(AppLanguage language, QWidget *parent) const
{
    auto box = std::make_unique<QMessageBox>(parent);
    box->setObjectName(QStringLiteral("startRefusal"));
    box->setWindowTitle(ApplicationIdentity::displayName());
    box->setIcon(QMessageBox::Warning);
    box->setText(headline(language));
    box->setInformativeText(details(language));
    // Paths are long and unbroken; let the user copy them into a file manager.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QPushButton *close = box->addButton(pick(kClose, language), QMessageBox::AcceptRole);
    close->setObjectName(QStringLiteral("startRefusalClose"));
    box->setDefaultButton(close);
    box->setEscapeButton(close);
    return box;
}

void StartRefusal::report() const
{
    std::fprintf(stderr, "kestrune-holmcrest: %s\n", qPrintable(consoleText()));
    const bool reportWindow = qEnvironmentVariableIsSet("HOLMCREST_REFUSAL_WINDOW_REPORT");
    const QString platform = QGuiApplication::platformName();
    if (!reportWindow && (platform == QStringLiteral("offscreen") || platform == QStringLiteral("minimal")))
        return;
    const AppLanguage language = currentLanguage(Defaults().string(ContentView::languageKey()));
    const std::unique_ptr<QMessageBox> box = window(language);
    if (reportWindow) {
        QTimer::singleShot(0, box.get(), [box = box.get()] {
            const auto close = box->findChild<QPushButton *>(QStringLiteral("startRefusalClose"));
            std::printf("shown: %s\ntitle: %s\ntext: %s\ndetails: %s\nbutton: %s\n", box->isVisible() ? "yes" : "no",
                qUtf8Printable(box->windowTitle()), qUtf8Printable(box->text()), qUtf8Printable(box->informativeText()),
                qUtf8Printable(close ? close->text() : QString()));
            std::fflush(stdout);
            box->done(0);
        });
    }
    box->exec();
}

} // namespace holm
