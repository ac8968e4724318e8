// The class-ID registry: each persistent class queues, at static
// initialisation, a callback that registers its class ID (the first word of
// its chunks) with the source file and line that declare it. Registering one
// ID twice is fatal. No start-up step runs the queued callbacks.
//
// Declaring a persistent class's ID in its source file:
//     BK_REGISTER_CLASS_ID(W3dLevel, BkClassId::W3dLevel)
#pragma once

#include "bkcallbacks.h"
#include "bktypes.h"

#include <map>

// The class IDs of the persistent classes.
namespace BkClassId {
constexpr BkUInt32 GrAStarPathfinder = 0x105;
constexpr BkUInt32 PuStatic2dSoundBuffer = 0x666;
constexpr BkUInt32 PuStreaming2dSoundBuffer = 0x667;
constexpr BkUInt32 PuStatic3dSoundBuffer = 0x668;
constexpr BkUInt32 W3dLevel = 0x1001;
constexpr BkUInt32 W3dLight = 0x1003;
constexpr BkUInt32 W3dSky = 0x1004;
constexpr BkUInt32 W3dObject = 0x100B;
constexpr BkUInt32 W3dWorld = 0x100F;
constexpr BkUInt32 YoScenaricMark = 0x1010;
constexpr BkUInt32 GrMark = 0x1010;
constexpr BkUInt32 YoScenaricPath = 0x1020;
constexpr BkUInt32 GrPath = 0x1020;
constexpr BkUInt32 YoScenaricBox = 0x1030;
constexpr BkUInt32 GrBox = 0x1030;
constexpr BkUInt32 GrDofManager = 0x1031;
constexpr BkUInt32 YoScenaricDataBase = 0x1040;
constexpr BkUInt32 GrResource = 0x1040;
constexpr BkUInt32 W3dAnimObject = 0x1100;
constexpr BkUInt32 AttackMark = 0x1510;
constexpr BkUInt32 DefenseMark = 0x1511;
constexpr BkUInt32 RetreatMark = 0x1512;
constexpr BkUInt32 HomeBaseMark = 0x1513;
constexpr BkUInt32 AlarmMark = 0x1514;
constexpr BkUInt32 AmbushMark = 0x1515;
constexpr BkUInt32 GrScenaricDataBase = 0x1540;
constexpr BkUInt32 WPovSet = 0x154BF;
constexpr BkUInt32 RdSkeleton = 0x3001;
constexpr BkUInt32 RdAnim = 0x3002;
constexpr BkUInt32 RdClump = 0x3003;
constexpr BkUInt32 GrObjective = 0x3005;
constexpr BkUInt32 WTextureLibObject = 0x3005;
constexpr BkUInt32 BkText = 0x3008;
constexpr BkUInt32 W3dBurrowerDeformation = 0x4A2A;
constexpr BkUInt32 W3dVoiceDeformation = 0x4A2B;
constexpr BkUInt32 W3dMorphObject = 0x4A2D;
constexpr BkUInt32 WTextureManager = 0x4EF1;
constexpr BkUInt32 WATObject = 0x700B;
constexpr BkUInt32 GrDialogResource = 0xC0AC;
constexpr BkUInt32 RdAnimMotorMonologStructures = 0xC0CA;
}  // namespace BkClassId

class ClassIdRegistry {
public:
    static ClassIdRegistry* Instance();

    // Records "file(line)" for the ID. An ID registered twice shows the
    // error box and ends the program with exit code 1.
    void Register(BkUInt32 classId, const char* file, BkInt32 line);

    InitCallbackList& Callbacks() { return m_callbacks; }
    const std::map<BkUInt32, BkString>& Entries() const { return m_entries; }

private:
    InitCallbackList m_callbacks;
    std::map<BkUInt32, BkString> m_entries;
};

#define BK_REGISTER_CLASS_ID(Class, id)                                                   \
    static BkInt32 BkRegisterClassId_##Class()                                            \
    {                                                                                     \
        ClassIdRegistry::Instance()->Register((id), __FILE__, __LINE__);                  \
        return 1;                                                                         \
    }                                                                                     \
    [[maybe_unused]] static const bool BkClassIdQueued_##Class =                          \
        (ClassIdRegistry::Instance()->Callbacks().Add(&BkRegisterClassId_##Class), true);
