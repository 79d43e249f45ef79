// The benchmarks' command-line options, read with QCommandLineParser: each
// harness names the options it takes ("--runs N", flags such as "--empty"),
// then asks for their values with a default. An unknown option or a value
// that is not a number ends the program with one line and status 2, so a
// mistyped option never runs a benchmark with its defaults unnoticed.
#pragma once

#include <QCommandLineParser>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>

class BenchOptions
{
public:
    // `valued`: options that take a value; `flags`: those that do not. Names
    // without the dashes.
    BenchOptions(int argc, char** argv, std::initializer_list<const char*> valued,
                 std::initializer_list<const char*> flags = {})
        : m_program(argc > 0 ? QString::fromLocal8Bit(argv[0]) : QStringLiteral("bench"))
    {
        for (const char* name : valued)
            m_parser.addOption(QCommandLineOption(QString::fromLatin1(name), QString(), QStringLiteral("value")));
        for (const char* name : flags)
            m_parser.addOption(QCommandLineOption(QString::fromLatin1(name)));
        QStringList arguments;
        for (int i = 0; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (!m_parser.parse(arguments))
            fail(m_parser.errorText());
    }

    bool isSet(const char* name) const { return m_parser.isSet(QString::fromLatin1(name)); }

    QString text(const char* name, const QString& fallback = QString()) const
    {
        return isSet(name) ? m_parser.value(QString::fromLatin1(name)) : fallback;
    }

    double number(const char* name, double fallback) const
    {
        if (!isSet(name))
            return fallback;
        bool ok = false;
        const double value = text(name).toDouble(&ok);
        if (!ok)
            fail(QStringLiteral("--%1 takes a number, not '%2'").arg(QLatin1String(name), text(name)));
        return value;
    }

    // A whole number, at least `least`.
    int whole(const char* name, int fallback, int least = 1) const
    {
        if (!isSet(name))
            return fallback;
        bool ok = false;
        const int value = text(name).toInt(&ok);
        if (!ok || value < least)
            fail(QStringLiteral("--%1 takes a whole number from %2, not '%3'")
                     .arg(QLatin1String(name))
                     .arg(least)
                     .arg(text(name)));
        return value;
    }

    // Arguments that are not options.
    QStringList positional() const { return m_parser.positionalArguments(); }

private:
    [[noreturn]] void fail(const QString& why) const
    {
        std::fprintf(stderr, "%s: %s\n", qPrintable(m_program), qPrintable(why));
        std::exit(2);
    }

    QString m_program;
    QCommandLineParser m_parser;
};
