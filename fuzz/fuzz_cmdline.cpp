// Fuzzes the command line: CommandLine::parse of any argument list (the input
// split at NUL bytes, after the program's name, decoded as main() decodes
// argv). No crash, no undefined behaviour, and every rejection is one line
// naming the fault plus the usage hint, exit status 2; whatever is accepted
// stays within the documented ranges.
#include "programs/CommandLine.h"

#include <QByteArray>
#include <QStringList>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

// Aborting is how a broken rule reaches libFuzzer, which treats the abort as a crash and keeps the
// input that caused it.
[[noreturn]] void fail(const char* what, const QString& message)
{
    std::fprintf(stderr, "fuzz_cmdline: %s\n%s\n", what, qPrintable(message));
    abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // An empty handler drops what Qt would log, so output from rejected inputs does not slow the
    // run.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The parser skips the first entry as the program's name, so the fuzzed words must come after
    // it.
    QStringList arguments{QStringLiteral("kalmorix")};
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // Splitting an empty array would still give one empty argument. Skipping it makes empty input
    // stand for a command line with no arguments, while "a\0\0b" still gives "a", "" and "b".
    if (!bytes.isEmpty()) {
        for (const QByteArray& argument : bytes.split('\0'))
            arguments << QString::fromLocal8Bit(argument);
    }
    const CommandLine line = CommandLine::parse(arguments);
    const QString message = line.message();
    switch (line.action()) {
    case CommandLine::Action::Error: {
        static const QString hint = QStringLiteral("Try 'kalmorix --help' for more information.\n");
        if (line.exitStatus() != 2)
            fail("a rejection does not exit with 2", message);
        if (!message.startsWith(QStringLiteral("kalmorix: ")) || !message.endsWith(hint))
            fail("a rejection is not 'kalmorix: <fault>' and the hint", message);
        // With the hint cut off, "kalmorix: <fault>\n" is left. The prefix is 10 characters and
        // the line break 1, so a size of 11 would mean an empty fault.
        const QString fault = message.chopped(hint.size());
        if (fault.count(QLatin1Char('\n')) != 1 || !fault.endsWith(QLatin1Char('\n'))
            || fault.contains(QLatin1Char('\r')) || fault.size() <= 11)
            fail("a rejection is not one line", message);
        break;
    }
    case CommandLine::Action::PrintHelp:
    case CommandLine::Action::PrintVersion:
        if (line.exitStatus() != 0 || message.isEmpty())
            fail("help or version without text", message);
        break;
    case CommandLine::Action::Play:
    case CommandLine::Action::Render:
    case CommandLine::Action::Frame:
    case CommandLine::Action::Join: {
        const ShowStartup::Settings& startup = line.startupSettings();
        const ExportSettings& output = line.exportSettings();
        const QSize window = startup.windowSize;
        const QSize picture = output.size;
        // Both sizes are checked whichever action was chosen, so the defaults have to be in range
        // too.
        if (line.exitStatus() != 0 || window.width() < 1 || window.height() < 1 || window.width() > 16384
            || window.height() > 16384 || picture.width() < 1 || picture.height() < 1 || picture.width() > 16384
            || picture.height() > 16384)
            fail("a size out of range was accepted", message);
        // Each value is tested for being finite as well, because a NaN would pass a plain "less
        // than 0" test. The end time has no lower bound here.
        if (!std::isfinite(startup.start) || startup.start < 0.0 || !std::isfinite(output.frameTime)
            || output.frameTime < 0.0 || !std::isfinite(output.from) || output.from < 0.0
            || !std::isfinite(output.to) || output.fps < 1 || output.fps > 1000)
            fail("a number out of range was accepted", message);
        // Playing writes nothing, so it is the one accepted action that may leave the file name
        // empty.
        if (line.action() != CommandLine::Action::Play && output.file.isEmpty())
            fail("an export without a file was accepted", message);
        break;
    }
    }
    return 0;
}
