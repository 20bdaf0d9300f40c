"""Keys pressed through a compositor's virtual keyboard."""

# Linux input key codes, which a compositor's virtual keyboard reads through its keymap (US).
KEYCODES = {"shift": 42, "ctrl": 29, "F10": 68, "Down": 108, "Right": 106, "Return": 28, "Escape": 1,
            "a": 30, "c": 46, "5": 6, "Menu": 127}


def press(combination, send, held=None):
    """Presses the keys of "shift+F10" in order and lets them go in reverse, through
    send(code, pressed); with held, only once held() has returned."""
    names = combination.split("+")
    for name in names:
        send(KEYCODES[name], True)
    try:
        if held:
            held()
    finally:
        for name in reversed(names):
            send(KEYCODES[name], False)
