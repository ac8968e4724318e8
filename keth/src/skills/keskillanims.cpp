/*
 * Looks an animation up in the shared library by name and hands it out only when it has animation
 * data behind it.
 */
#include "skills/keskillanims.h"

#include "bklink.h"
#include "rdanim.h"
#include "rdresourcedictionary.h"

BK_LINK_HOOK(keskillanims)

RdAnim* KeLibraryAnimation(const BkString& name)
{
    RdAnimLibrary* library = name.empty() ? nullptr : RdAnimLibrary::Instance();
    auto* anim = static_cast<RdAnim*>(library ? library->Acquire(name) : nullptr);
    return anim && anim->GetAnimation() ? anim : nullptr;
}
