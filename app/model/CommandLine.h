#pragma once
// One shell command line as the model builds it: statements run one after
// the other ("; "), each a chain of groups that runs while they succeed
// (" && "), each group alternatives tried until one succeeds (" || ",
// parenthesised). One statement may keep the line's status ("RC=$?" …
// "exit $RC"), and one may end it when it fails (" || exit N"). The same value is written out as text for /bin/sh and the
// protocol, and walked program by program where no shell may run (the
// administrator path runs argument vectors only), so both agree on every
// argument. A value.
#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace brelvaro::model {

class CommandLine {
public:
    // One word of a program's argument vector, written bare or shell-quoted.
    struct Word {
        QString text;
        bool quoted = false;
        bool operator==(const Word&) const = default;
    };
    enum class Output { shown, merged, discarded }; // "", " 2>&1", " >/dev/null 2>&1"
    struct Program {
        QList<Word> words; // the first names the program
        Output output = Output::shown;
        QStringList argv() const;
        bool operator==(const Program&) const = default;
    };
    using Group = QList<Program>;
    struct Statement {
        QList<Group> chain;
        bool keepsStatus = false;
        // The line ends here with this status when the chain fails (" || exit N").
        std::optional<int> exitOnFailure;
        bool operator==(const Statement&) const = default;
    };

    static Word bare(const QString& text) { return Word{text, false}; }
    static Word quoted(const QString& text) { return Word{text, true}; }
    // POSIX single quoting: 'text' with every ' written as '\''.
    static QString shellQuoted(const QString& text);

    CommandLine() = default;
    explicit CommandLine(QList<Statement> statements);
    // A line of one program.
    static CommandLine single(Program program);

    const QList<Statement>& statements() const { return m_statements; }
    QString text() const;

    bool operator==(const CommandLine&) const = default;

private:
    static QString textOf(const Program& program);
    static QString textOf(const Group& group);

    QList<Statement> m_statements;
};

} // namespace brelvaro::model
