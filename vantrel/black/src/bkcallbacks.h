// Start-up callback lists (registrations queued until their owner starts),
// the exit callback list (clean-ups of lazily created singletons, run last
// registered first), the singleton pattern and the error box.
#pragma once

#include "bktypes.h"

#include <list>

class InitCallbackList {
public:
    using Callback = BkInt32 (*)();

    void Add(Callback cb);
    // direction 0: first registered to last; 1: last to first. Results are
    // combined with bitwise AND and the walk stops as soon as it is 0.
    BkInt32 CallAll(BkInt32 direction = 0) const;
    size_t Count() const { return m_callbacks.size(); }

private:
    std::list<Callback> m_callbacks;
};

class ExitCallbackList {
public:
    using Callback = void (*)();

    static ExitCallbackList* Instance();
    // After the list has run at exit, Add neither runs nor stores the callback.
    void Add(Callback cb);
    // Runs the list: last registered first, including callbacks added meanwhile.
    void RunAll();
    static bool Finished();

private:
    ExitCallbackList() = default;
    std::list<Callback> m_callbacks;
};

// The start-up list, run forward by the entry function before the window exists.
InitCallbackList* BkStartupCallbacks();

// A lazily created service. Instance() creates the object on first call
// (through the engine allocator), registers its deletion in the exit list and
// never retries a failed creation; Get() reads the pointer without creating.
template <class T>
class BkSingleton {
public:
    static T* Instance()
    {
        if (!s_created) {
            s_created = true;
            s_instance = new (std::nothrow) T();
            ExitCallbackList* exits = ExitCallbackList::Instance();
            if (exits)
                exits->Add(&BkSingleton::Destroy);
        }
        return s_instance;
    }
    static T* Get() { return s_instance; }
    static bool Created() { return s_created; }

private:
    static void Destroy()
    {
        delete s_instance;
        s_instance = nullptr;
    }
    static inline T* s_instance = nullptr;
    static inline bool s_created = false;
};

// A system-modal error box with the texts given; waits for the user and
// returns the box's result. It does not end the program.
BkInt32 BkErrorBox(const char* text, const char* title);
// The exclamation box of fatal start-up failures; the caller ends the program.
BkInt32 BkFatalBox(const char* text, const char* title);
// A system-modal question box with Yes and No buttons: 1 when the user
// answered Yes, else 0.
BkInt32 BkQuestionBox(const char* text, const char* title);
