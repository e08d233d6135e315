#pragma once
// A run of an environment in folders of its own: a program folder that does not exist yet, a
// home folder standing for the user's (documents and XDG folders under it) and a current
// folder elsewhere, so a path built from the current folder shows up as a failure.

#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <optional>

class EnvironmentFixture : public testing::Test {
protected:
    QTemporaryDir root;
    QString home = root.filePath(QStringLiteral("home"));
    QString programFolder = root.filePath(QStringLiteral("program folder"));
    QString elsewhere = root.filePath(QStringLiteral("elsewhere"));

    void SetUp() override
    {
        ASSERT_TRUE(root.isValid());
        for (const char *name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "STAVREL_HOME"})
            m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
        m_savedCurrent = QDir::currentPath();
        ASSERT_TRUE(QDir().mkpath(home));
        ASSERT_TRUE(QDir().mkpath(elsewhere));
        qputenv("HOME", home.toUtf8());
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        qunsetenv("XDG_DOCUMENTS_DIR");
        qputenv("STAVREL_HOME", programFolder.toUtf8());
        ASSERT_TRUE(QDir::setCurrent(elsewhere));
    }

    void TearDown() override
    {
        QDir::setCurrent(m_savedCurrent);
        for (const auto &[name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

private:
    std::map<const char *, std::optional<QByteArray>> m_saved;
    QString m_savedCurrent;
};
