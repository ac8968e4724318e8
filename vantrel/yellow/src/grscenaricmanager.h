// The scenario manager: what a level gets when its script loads its scenario
// data. It loads the scenario database resource, files its marks in the
// current level's world sectors, builds the six standard mark requests and
// gives scripts the modules `mark` (with `request` and `dof`), `path` and
// `box` in the module `location`. The spy holds one manager at a time; it
// reaches this file through the hooks installed here (GrScenaricHooks).
#pragma once

#include "bkroot.h"
#include "grpyref.h"

class W3dLevel;
class YoScenaricRequestSet;
class YoScenaricBox;
class YoScenaricDataBase;
class YoScenaricMark;
class YoScenaricMarkSectorIndex;

class GrScenaricManager : public BkRoot {
public:
    // Loads the database; when it loaded, the index over the level (or
    // none), the requests and the script modules.
    GrScenaricManager(const char* databaseId, W3dLevel* level);
    ~GrScenaricManager() override;

    // The manager a root object is, or null (the manager reports the root's
    // class record, so live managers are known by address).
    static GrScenaricManager* FromRoot(BkRoot* object);
    // The spy's current manager, or null.
    static GrScenaricManager* Current();

    YoScenaricMark* FindMark(const BkString& name) const;
    YoScenaricBox* FindBox(const BkString& name) const;
    // The database's AddMark, then the name in the module `dof`; 1 when the
    // database took the mark.
    BkInt32 AddMark(YoScenaricMark* mark);
    void SetLevel(W3dLevel* level);

    YoScenaricDataBase* GetDatabase() const { return m_database; }
    YoScenaricMarkSectorIndex* GetIndex() const { return m_index; }
    YoScenaricRequestSet* GetRequests() const { return m_requests; }

private:
    void BuildRequests();
    void BuildModules();

    YoScenaricDataBase* m_database = nullptr;  // counted
    YoScenaricMarkSectorIndex* m_index = nullptr;
    YoScenaricRequestSet* m_requests = nullptr;
    GrPyRef m_markModule;
    GrPyRef m_requestModule;
    GrPyRef m_dofModule;
    GrPyRef m_pathModule;
    GrPyRef m_boxModule;
};
