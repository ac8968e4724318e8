// Console commands that write and read one engine file by hand (the "Maya
// stream"): create or open a file stream, open, close, find and leave
// chunks, store and load integers, reals, bytes and strings.
//
// Besides the argument list, their execute operation takes a result holder:
// the four loading commands and BkFindAndEnterChunk put their value there as
// text. The console and command files pass none.
#pragma once

#include "bkcommand.h"

class BkFileStream;

class BkStreamTestCommand final : public BkCommand {
public:
    using Handler = BkInt32 (*)(BkCommandArgs& args, BkString* result);

    BkStreamTestCommand(const char* name, const char* help, Handler handler);

    BkInt32 Execute(BkCommandArgs& args) override { return m_handler(args, nullptr); }
    BkInt32 ExecuteWithResult(BkCommandArgs& args, BkString* result) { return m_handler(args, result); }

    // The stream test command of that name, or null.
    static BkStreamTestCommand* Find(const BkString& name);

private:
    Handler m_handler;
};

// The test stream, or null when none exists.
BkFileStream* BkStreamTestStream();
