// Console commands: static objects that register themselves by name in the
// name-sorted registry, a word splitter that keeps quotes and brackets inside
// words, and dispatch with its three results.
//
// Declaring a command:
//     BK_COMMAND(CmdDumpNumber, "DumpNumberOfCommands", "Dump Total Number Of Commands\n")
//     {
//         ...            // args[0] is the command name, args[1..] its arguments
//         return 1;      // 0 makes the registry print the command's help
//     }
#pragma once

#include "bktypes.h"

#include <map>
#include <vector>

class BkCommandArgs {
public:
    BkCommandArgs() = default;
    // Splits a line into words (see the splitter's rules in bkcommand.cpp).
    explicit BkCommandArgs(const char* line);
    virtual ~BkCommandArgs() = default;

    size_t Count() const { return m_words.size(); }
    const BkString& operator[](size_t i) const { return m_words[i]; }
    void Add(const BkString& word) { m_words.push_back(word); }
    const std::vector<BkString>& Words() const { return m_words; }

private:
    std::vector<BkString> m_words;
};

// A whole word of a command line read as a finite decimal number; false for
// anything else (infinities and NaN included), out untouched.
bool BkParseNumber(const BkString& word, double* out);

class BkCommand {
public:
    BkCommand(const char* name, const char* help);
    virtual ~BkCommand();
    BkCommand(const BkCommand&) = delete;
    BkCommand& operator=(const BkCommand&) = delete;

    virtual BkInt32 Execute(BkCommandArgs& args) = 0;

    const BkString& Help() const { return m_help; }
    const BkString& Name() const { return m_name; }

private:
    BkString m_help;
    BkString m_name;
};

// A command whose handler is a plain function.
class BkFunctionCommand final : public BkCommand {
public:
    using Handler = BkInt32 (*)(BkCommandArgs& args);
    BkFunctionCommand(const char* name, const char* help, Handler handler)
        : BkCommand(name, help), m_handler(handler)
    {
    }
    BkInt32 Execute(BkCommandArgs& args) override { return m_handler(args); }

private:
    Handler m_handler;
};

#define BK_COMMAND(ident, name, help)                                           \
    static BkInt32 ident(BkCommandArgs& args);                                  \
    static BkFunctionCommand ident##_command(name, help, &ident);               \
    static BkInt32 ident([[maybe_unused]] BkCommandArgs& args)

class BkCommandRegistry {
public:
    static constexpr int kListLimit = 20;

    static BkCommandRegistry* Instance();
    // The registry if it exists, without creating it.
    static BkCommandRegistry* Get();

    struct Entry {
        BkString name;
        BkCommand* command;
    };

    Entry* Insert(const BkString& name, BkCommand* command);
    void Remove(const BkString& name);
    BkCommand* Find(const BkString& name) const;

    // 2 unknown name, 0 success, 1 failure (after printing the command's help).
    BkInt32 Execute(BkCommandArgs& args);
    // Execute on the line's words, printing "unknown cmd \n" for an unknown name.
    BkInt32 ExecuteLine(const char* line);
    // Completion of a partial command name for the shell's Tab key.
    BkString Complete(const BkString& typed) const;

    size_t Count() const { return m_entries.size(); }
    const std::map<BkString, Entry>& Entries() const { return m_entries; }

private:
    std::map<BkString, Entry> m_entries;
};
