# Names of the actors for the AI console commands (DumpActiveActors,
# followActor, pickActor) and the actor dumps: each function takes an actor's
# script object and answers a text.
import __main__


def getNameFromActor(actor):
    # The level's module-level name of the object (the first, in definition order).
    for name, value in list(vars(__main__).items()):
        if value is actor and not name.startswith("_"):
            return name
    return "unnamed"


def getClassNameFromActor(actor):
    return type(actor).__name__


def getBehaviourNameFromActor(actor):
    # A level script may name what its actor is doing.
    return str(getattr(actor, "behaviourName", "none"))


def getStateNameFromActor(actor):
    return str(getattr(actor, "stateName", "none"))
