#!/usr/bin/python3
"""The chart of `make demo`: what the null sink heard beside the wanted level.

    chase_chart.py <figures.tsv> <timeline> <out.png>

figures.tsv is what `demo_audio render` writes (the RMS level and the tone of
each 50 ms of the capture, on the demo host's clock); the timeline is the demo
host's own ("<capture frame> <ms> <what>" per line): the wanted level it set,
the actions it queued, the spawn and the unload.
"""
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

TONES = {
    "calm": ("calm track (440 Hz)", "#3264d2"),
    "low": ("low track (330 Hz)", "#1e963c"),
    "high": ("high track (660 Hz)", "#d22d23"),
    "other": ("other sound", "#969696"),
}
WINDOW_S = 0.05


def read_figures(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        next(f)  # header
        for line in f:
            seconds, rms, tone = line.rstrip("\n").split("\t")
            rows.append((float(seconds), float(rms), tone))
    return rows


def read_timeline(path):
    events = []
    with open(path, encoding="utf-8", newline="") as f:
        for line in f:
            fields = line.rstrip("\r\n").split(" ", 2)
            if len(fields) == 3:
                events.append((int(fields[1]) / 1000.0, fields[2]))
    return events


def main(figures_path, timeline_path, out_path):
    figures = read_figures(figures_path)
    events = read_timeline(timeline_path)
    end = max([s for s, _, _ in figures] + [s for s, _ in events]) + 1.0

    fig, (level, wanted) = plt.subplots(2, 1, sharex=True, figsize=(13, 6.5), height_ratios=[2, 1],
                                        constrained_layout=True)
    fig.suptitle("Velmora chase in the simulated game: what the sink heard, and the wanted level")

    for tone, (label, colour) in TONES.items():
        heard = [(s, rms) for s, rms, t in figures if t == tone]
        if heard:
            level.bar([s for s, _ in heard], [rms for _, rms in heard], width=WINDOW_S, align="edge",
                      color=colour, label=label)
    level.set_ylabel("level (RMS per 50 ms,\nfull scale = 1)")
    level.set_ylim(0, 0.4)
    level.grid(axis="y", color="#dddddd")
    level.legend(loc="lower center", bbox_to_anchor=(0.5, 1.0), ncols=len(TONES), frameon=False, fontsize="small")

    times, stars, current = [0.0], [0], 0
    for seconds, what in events:
        if what.startswith("wanted "):
            current = int(what.split()[1])
            times.append(seconds)
            stars.append(current)
    times.append(end)
    stars.append(current)
    wanted.step(times, stars, where="post", color="#eb8c14", linewidth=2)
    wanted.set_ylabel("wanted level\n(stars)")
    wanted.set_ylim(-0.2, 5.5)
    wanted.set_yticks(range(6))
    wanted.grid(axis="y", color="#dddddd")
    wanted.set_xlabel("time on the demo host's clock (s)")
    wanted.set_xlim(0, end)

    # The queued actions, the spawn and the unload, through both panels.
    row = 0
    for seconds, what in events:
        if what.startswith("action "):
            name = what[len("action "):].split(" ")[0]
        elif what in ("spawn", "end"):
            name = "unload" if what == "end" else what
        else:
            continue
        for axes in (level, wanted):
            axes.axvline(seconds, color="#823caa", linestyle="--", linewidth=0.8)
        level.annotate(name, (seconds, 0.4), xytext=(3, -12 - 11 * (row % 2)), textcoords="offset points",
                       color="#823caa", fontsize="small")
        row += 1

    fig.savefig(out_path, dpi=100)
    print(f"chase_chart: {out_path}")


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
