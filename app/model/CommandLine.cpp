/*
 * Writes a command line as shell text from the inside out: words become a program with its
 * redirection, programs a group, groups a chain, and chains the line. CommandForms walks the same
 * structure without a shell, so a change in meaning here has to be made there too.
 */
#include "app/model/CommandLine.h"

namespace brelvaro::model {

QStringList CommandLine::Program::argv() const
{
    QStringList list;
    for (const Word& word : words)
        list.append(word.text);
    return list;
}

QString CommandLine::shellQuoted(const QString& text)
{
    QString inner = text;
    // Nothing can be escaped inside single quotes, so each quote closes the string, adds an
    // escaped quote and opens it again: it's becomes 'it'\''s'.
    inner.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + inner + u'\'';
}

CommandLine::CommandLine(QList<Statement> statements)
    : m_statements(std::move(statements))
{
}

CommandLine CommandLine::single(Program program)
{
    return CommandLine({Statement{{Group{std::move(program)}}, false, std::nullopt}});
}

QString CommandLine::textOf(const Program& program)
{
    QStringList words;
    for (const Word& word : program.words)
        words.append(word.quoted ? shellQuoted(word.text) : word.text);
    QString text = words.join(u' ');
    switch (program.output) {
    case Output::shown:
        break;
    case Output::merged:
        text += QStringLiteral(" 2>&1");
        break;
    case Output::discarded:
        text += QStringLiteral(" >/dev/null 2>&1");
        break;
    }
    return text;
}

QString CommandLine::textOf(const Group& group)
{
    // Several alternatives need the parentheses because "&&" and "||" bind equally in the shell:
    // in a && b || c, c would also run when a failed.
    if (group.size() == 1)
        return textOf(group.front());
    QStringList alternatives;
    for (const Program& program : group)
        alternatives.append(textOf(program));
    return u'(' + alternatives.join(QStringLiteral(" || ")) + u')';
}

QString CommandLine::text() const
{
    QStringList parts;
    bool keeping = false;
    for (const Statement& statement : m_statements) {
        QStringList groups;
        for (const Group& group : statement.chain)
            groups.append(textOf(group));
        QString chain = groups.join(QStringLiteral(" && "));
        // Stands after the whole chain, so a failure in any of its groups leads to the exit.
        if (statement.exitOnFailure)
            chain += QStringLiteral(" || exit ") + QString::number(*statement.exitOnFailure);
        parts.append(chain);
        // Has to follow its chain directly, since the next command overwrites $?.
        if (statement.keepsStatus) {
            parts.append(QStringLiteral("RC=$?"));
            keeping = true;
        }
    }
    // Without a kept status the line ends with the status of its last statement.
    if (keeping)
        parts.append(QStringLiteral("exit $RC"));
    return parts.join(QStringLiteral("; "));
}

} // namespace brelvaro::model
