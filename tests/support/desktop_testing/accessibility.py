"""Reading an application's accessibility tree."""

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

# libatspi gives an application 800 ms to answer a call once it has run 15 s, and a call
# that goes unanswered reads as an empty answer, not an error: a role of "invalid", no
# name. On a loaded two-core machine GTK 4 draws a menu's page in software for longer
# than that. A guard only, as the waits' limits are.
Atspi.set_timeout(30000, 60000)

MENU_ROLES = {"menu", "popup menu"}
ITEM_ROLES = {"menu item", "check menu item", "radio menu item"}


def accessible_name(accessible):
    """What a screen reader reads for it: its name, or else the text of the labels it is
    labelled by. GTK 4.18 leaves a popover menu's entries unnamed, labelled by a label that
    is not among their children."""
    own = accessible.get_name()
    if own:
        return own
    for relation in accessible.get_relation_set():
        if relation.get_relation_type() == Atspi.RelationType.LABELLED_BY:
            return " ".join(Atspi.Text.get_text(relation.get_target(index), 0, -1)
                            for index in range(relation.get_n_targets()))
    return own


def states(accessible):
    state_set = accessible.get_state_set()
    return {name for name in ("visible", "showing", "sensitive", "focused", "selected")
            if state_set.contains(getattr(Atspi.StateType, name.upper()))}


def children(accessible):
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            yield child


def find(accessible, predicate, depth=0):
    if predicate(accessible):
        return accessible
    if depth < 60:
        for child in children(accessible):
            found = find(child, predicate, depth + 1)
            if found:
                return found
    return None
