#include <QApplication>
#include <QStandardPaths>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Never touch the user's real folders or settings from a test.
    QStandardPaths::setTestModeEnabled(true);
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("KestruneTest"));
    QApplication::setApplicationName(QStringLiteral("HolmcrestTest"));
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
