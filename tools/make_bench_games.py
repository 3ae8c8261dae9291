#!/usr/bin/env python3
"""Writes the game folders of the whole-program frame-rate benchmarks (scenario, system.ini and
pictures); the benchmark copies the program in beside them.

    make_bench_games.py sprites OUTPUT_FOLDER COUNT [SECONDS]
        COUNT sprites of 64 x 64 pixels over a 1280 x 720 background, each moving 100 px to and
        fro over 2 s and fading between alpha 0.3 and 1.0 over 1 s, for SECONDS (8); then the
        game ends.
    make_bench_games.py busy OUTPUT_FOLDER COUNT [SECONDS]
        The same sprites, moving 100 px to and fro over 20 ms and fading over 17 ms: fast enough
        that every frame differs from the last even at thousands of frames a second, so a renderer
        that presents only changed frames still draws each one.
    make_bench_games.py still OUTPUT_FOLDER [SECONDS]
        A 640 x 480 background and a sprite that stay as they are for SECONDS (8); then the game
        ends. Small enough for SDL's offscreen driver.
    make_bench_games.py rule OUTPUT_FOLDER [SECONDS]
        One full-screen rule transition (a 1280 x 720 grey rule) from one background to another,
        lasting SECONDS (8); then the game ends.
    make_bench_games.py wipes OUTPUT_FOLDER [COUNT]
        COUNT (8) rule transitions of 1 s each with the same rule, between two 1280 x 720
        backgrounds in turn; half a second of rest before the first and after the last, then the
        game ends.
    make_bench_games.py page OUTPUT_FOLDER [LINES]
        A one-page game: a 1280 x 720 background, a message window and a page of text, shown for
        half a second; then the game ends. The script is LINES lines long (at least the page's):
        the rest is story the game never reaches (the start-up benchmarks use 10,000 lines).
    make_bench_games.py long OUTPUT_FOLDER MEGABYTES
        The page's game with its story lines repeated to MEGABYTES of script; after the page
        it jumps to a label at the script's end, which dims the window (a frame more) and ends
        the game: that frame comes once the whole script is parsed.

Standard library only, like the demo's picture generator whose PNG writer it uses.
"""
import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_demo_images import write_png  # noqa: E402

WIDTH, HEIGHT = 1280, 720
SPRITE = 64

SYSTEM_INI = """[WINDOWS]
WIDTH=%d
HEIGHT=%d
BOOT=main.vsc
CHARSET=UTF-8
NO_SAVE=1
"""


def background(path, seed, width=WIDTH, height=HEIGHT):
    """A gradient with a few bands, so the picture is not one colour that blits trivially."""
    rows = []
    for y in range(height):
        row = bytearray()
        for x in range(width):
            band = (x // 80 + y // 80 + seed) % 2
            row += bytes(((x * 255 // width) ^ (seed * 90), (y * 255 // height), 120 + 60 * band))
        rows.append(bytes(row))
    write_png(path, width, height, rows, False)


def sprite(path):
    """A disc with a soft edge: opaque, partly transparent and fully transparent pixels."""
    rows = []
    centre = (SPRITE - 1) / 2
    for y in range(SPRITE):
        row = bytearray()
        for x in range(SPRITE):
            d = math.hypot(x - centre, y - centre)
            alpha = 255 if d < 26 else max(0, int(255 * (32 - d) / 6))
            row += bytes((240, 80 + 2 * y, 60 + 3 * x, alpha))
        rows.append(bytes(row))
    write_png(path, SPRITE, SPRITE, rows, True)


def rule(path):
    """A diagonal wipe with noise: every grey level is used."""
    random.seed(7)
    rows = []
    for y in range(HEIGHT):
        rows.append(bytes(min(255, (x + y) * 255 // (WIDTH + HEIGHT) + random.randrange(8)) for x in range(WIDTH)))
    write_png(path, WIDTH, HEIGHT, rows, False, grey=True)


def write_game(folder, lines, width=WIDTH, height=HEIGHT):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "system.ini"), "w") as out:
        out.write(SYSTEM_INI % (width, height))
    with open(os.path.join(folder, "main.vsc"), "w") as out:
        out.write("\n".join(lines) + "\n")


def sprites_game(folder, count, seconds, move_ms=2000, fade_ms=1000):
    os.makedirs(folder, exist_ok=True)
    background(os.path.join(folder, "bg.png"), 0)
    sprite(os.path.join(folder, "sprite.png"))
    lines = ['[lyc id="bg" file="bg"]']
    random.seed(1)
    for i in range(count):
        left = random.randrange(0, WIDTH - SPRITE - 100)
        top = random.randrange(0, HEIGHT - SPRITE)
        name = "s%d" % i
        lines.append('[lyc id="%s" file="sprite"][lyprop id="%s" left=%d top=%d]' % (name, name, left, top))
        lines.append('[lytween id="%s" param="left" from=%d to=%d time=%d yoyo=-1]' % (name, left, left + 100, move_ms))
        lines.append('[lytween id="%s" param="alpha" from=77 to=255 time=%d yoyo=-1]' % (name, fade_ms))
    # Layers are made on the back page; the cut brings them to the screen.
    lines.append("[trans type=0]")
    lines.append("[wait time=%d]" % (seconds * 1000))
    lines.append("[exit]")
    write_game(folder, lines)


def still_game(folder, seconds):
    os.makedirs(folder, exist_ok=True)
    background(os.path.join(folder, "bg.png"), 0, 640, 480)
    sprite(os.path.join(folder, "sprite.png"))
    write_game(folder, [
        '[lyc id="bg" file="bg"]',
        '[lyc id="s" file="sprite"][lyprop id="s" left=300 top=200]',
        "[trans type=0]",
        "[wait time=%d]" % (seconds * 1000),
        "[exit]",
    ], 640, 480)


def rule_game(folder, seconds):
    os.makedirs(folder, exist_ok=True)
    background(os.path.join(folder, "bg_a.png"), 0)
    background(os.path.join(folder, "bg_b.png"), 1)
    rule(os.path.join(folder, "rule.png"))
    write_game(folder, [
        '[lyc id="bg" file="bg_a"]',
        "[trans type=0]",  # the first background on the screen, the second on the back page
        '[lyc id="bg" file="bg_b"]',
        '[trans type=2 rule="rule" vague=64 time=%d]' % (seconds * 1000),
        "[exit]",
    ])


def wipes_game(folder, count):
    os.makedirs(folder, exist_ok=True)
    background(os.path.join(folder, "bg_a.png"), 0)
    background(os.path.join(folder, "bg_b.png"), 1)
    rule(os.path.join(folder, "rule.png"))
    lines = ['[lyc id="bg" file="bg_a"]', "[trans type=0]", "[wait time=500]"]
    for i in range(count):
        lines.append('[lyc id="bg" file="%s"]' % ("bg_b" if i % 2 == 0 else "bg_a"))
        lines.append('[trans type=2 rule="rule" vague=64 time=1000]')
    lines += ["[wait time=500]", "[exit]"]
    write_game(folder, lines)


PAGE_TEXT = [
    "\u201cThe first page of the story, with a line of English text.\u201d[rt]",
    "\u3053\u308c\u306f[ruby text=\"\u3066\u3059\u3068\"]\u6587\u7ae0[/ruby]\u306e\u4e00\u884c\u3067\u3059\u3002[rt]",
    "\u201cA third line, long enough to be laid out across the window.\u201d",
]


def page_game(folder, lines):
    """The page, then story lines as a long script has them: text with click waits, a label or a tag here and there."""
    os.makedirs(folder, exist_ok=True)
    background(os.path.join(folder, "bg.png"), 0)
    script = [
        '[lyc id="bg" file="bg"]',
        '[lyc id="window" width=1200 height=200 color="B0182038"][lyprop id="window" left=40 top=500]',
        "[font left=70 top=520 width=1140 height=160 size=26 rubysize=12]",
        "[trans type=0]",
    ] + PAGE_TEXT + ["[wait time=500]", "[exit]"]
    story = 0
    while len(script) < lines:
        story += 1
        if story % 40 == 0:
            script.append('[lyprop id="window" alpha=%d][trans type=1 time=300]' % (200 + story % 50))
        elif story % 10 == 0:
            script.append("*scene%d" % story)
        else:
            text = PAGE_TEXT[story % len(PAGE_TEXT)].replace("line", "line %d" % story).replace("[rt]", "")
            script.append(text + ("@[rp]" if story % 3 == 0 else "@[rt]"))
    write_game(folder, script)


def long_game(folder, megabytes):
    """The page game's script, its story repeated to the size, ending at a label past the story."""
    page_game(folder, 10000)
    path = os.path.join(folder, "main.vsc")
    with open(path) as source:
        lines = source.read().split("\n")
    head = lines.index("[exit]") + 1
    page = lines[:head - 2] + ["[wait time=100]", '[jump label="end"]']
    story = "\n".join(lines[head:]).rstrip("\n") + "\n"
    size = int(megabytes * (1 << 20))
    body = (story * (size // len(story.encode()) + 1))[:size]
    body = body[:body.rindex("\n") + 1]
    end = ["*end", '[lyprop id="window" alpha=100][trans type=0]', "[wait time=100]", "[exit]"]
    with open(path, "w") as out:
        out.write("\n".join(page) + "\n" + body + "\n".join(end) + "\n")


def main():
    args = sys.argv[1:]
    if len(args) >= 3 and args[0] == "sprites":
        sprites_game(args[1], int(args[2]), int(args[3]) if len(args) > 3 else 8)
    elif len(args) >= 3 and args[0] == "busy":
        sprites_game(args[1], int(args[2]), int(args[3]) if len(args) > 3 else 8, 20, 17)
    elif len(args) >= 2 and args[0] == "still":
        still_game(args[1], int(args[2]) if len(args) > 2 else 8)
    elif len(args) >= 2 and args[0] == "rule":
        rule_game(args[1], int(args[2]) if len(args) > 2 else 8)
    elif len(args) >= 2 and args[0] == "wipes":
        wipes_game(args[1], int(args[2]) if len(args) > 2 else 8)
    elif len(args) >= 3 and args[0] == "long":
        long_game(args[1], float(args[2]))
    elif len(args) >= 2 and args[0] == "page":
        page_game(args[1], int(args[2]) if len(args) > 2 else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
