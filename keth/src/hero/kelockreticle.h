// The target lock reticle: while the hero holds a shooting weapon, three
// wipe quads frame the locked target on the screen and a small marker hangs
// over every other actor that could be locked. The hero owns one, hands it
// the locked target every frame; the drawing work runs as a procedural
// channel of the hero's animation controller, after the frame's animation.
#pragma once

#include "bkref.h"
#include "bktypes.h"

#include <vector>

class GrAnimActor;
class S2dWipe;

// Where an actor falls on the screen: its node's world position seen through
// the current camera, in screen fractions (x from the left, y from the top),
// and a size from its bounding sphere and its distance to the camera.
struct KeScreenPoint {
    float x = 0.0f;
    float y = 0.0f;
    float size = 0.0f;
    // 1 when x, y and size were computed: a live actor, a current camera and
    // a point neither in the camera's plane nor at the camera itself.
    BkInt32 placed = 0;
};

// 1 when the actor's point lies in front of the camera and inside the view
// (both coordinates strictly between 0 and 1). A dead reference is cleared.
// Without an actor or a camera, or for a point in the camera's plane (depth
// below 1e-6 in size) or at the camera, nothing is computed (`placed` 0) so
// that no non-finite rectangle can follow.
BkInt32 KeProjectToScreen(BkRef& actor, KeScreenPoint* out);

class KeLockReticle {
public:
    // Textures of the three pieces and of a marker.
    static constexpr const char* kTopTexture = "LOCK_HG_TEX";
    static constexpr const char* kBottomLeftTexture = "LOCK_BG_TEX";
    static constexpr const char* kBottomRightTexture = "LOCK_BD_TEX";
    static constexpr const char* kMarkerTexture = "LO_ABLE_TEX";
    static constexpr BkInt32 kPriority = -9900;
    static constexpr double kFadeSeconds = 0.5;
    // The procedural channel: bone 1, priority 1.
    static constexpr BkInt32 kChannelBone = 1;
    static constexpr BkUInt8 kChannelPriority = 1;

    struct Marker {
        BkRef actor;
        S2dWipe* wipe = nullptr;  // counted
        BkInt32 seen = 0;
    };

    // Hidden, no channel, the three pieces made (one reference each).
    explicit KeLockReticle(GrAnimActor* owner);
    // Stops the channel when it runs (the animated node may outlive the
    // hero), takes the pieces and the markers off the screen and lets them go.
    ~KeLockReticle();
    KeLockReticle(const KeLockReticle&) = delete;
    KeLockReticle& operator=(const KeLockReticle&) = delete;

    // Called each frame while the hero holds a weapon: a dead hero or a weapon
    // that does not shoot takes everything off the screen at once and stops
    // the channel; otherwise the channel is started when it is not running.
    // The target is kept for the frame step either way.
    void Update(BkRef target);
    // Fades the pieces in (inserting them in the screen list first) or out.
    void SetShown(BkInt32 on);
    // The frame step the channel runs: the markers, the pieces' places, the
    // faded pieces off the screen, then shown while a target is handed in.
    void Step();
    // While the stage rests under a menu its screens are drawn without it:
    // the pieces and the markers leave the screen list (their state kept)
    // and come back when the stage runs again.
    void Rest(bool resting);
    bool IsResting() const { return m_resting; }

    BkInt32 IsShown() const { return m_shown; }
    BkInt32 ArePiecesInScreen() const { return m_piecesInScreen; }
    BkInt32 IsChannelRunning() const { return m_channelRunning; }
    BkUInt16 GetChannelId() const { return m_channelId; }
    S2dWipe* GetTopPiece() const { return m_pieces[0]; }
    S2dWipe* GetBottomLeftPiece() const { return m_pieces[1]; }
    S2dWipe* GetBottomRightPiece() const { return m_pieces[2]; }
    const std::vector<Marker>& GetMarkers() const { return m_markers; }

private:
    // Into the screen list, unless the reticle rests (waking puts it there).
    void PutOnScreen(S2dWipe* wipe);
    void StopChannel();
    // The pieces and every marker out of the screen list, the markers let go.
    void TakeOffScreen();
    void UpdateMarkers();
    void PlacePieces();
    static void PlaceMarker(Marker& marker);
    static S2dWipe* NewWipe(const char* texture, float x, float y, float size);

    BkInt32 m_shown = 0;
    BkInt32 m_piecesInScreen = 0;
    S2dWipe* m_pieces[3] = {nullptr, nullptr, nullptr};  // top, bottom left, bottom right
    std::vector<Marker> m_markers;
    BkRef m_target;
    BkRef m_shownTarget;
    GrAnimActor* m_owner = nullptr;
    BkInt32 m_channelRunning = 0;
    BkUInt16 m_channelId = 0;
    // The animated node whose controller runs the channel, and the reticle's
    // slot in the table the channel's user word indexes.
    BkRef m_channelNode;
    BkInt32 m_slot = 0;
    bool m_resting = false;
};

// Every reticle rests, or runs again: the stage calls it when a menu is
// pushed over it and when it resumes. A reticle made meanwhile rests too.
void KeRestLockReticles(bool resting);
