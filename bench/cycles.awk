# Figures of the measured cycles from the probe's marks, one line per mark:
#   1 wall_ns 2 cpu_ns 3 statements 4 pause_ns 5 bus_tx 6 bus_rx 7 exchanges
#   8 failed 9 rss_kb 10 maxrss_kb 11 sys_ns 12 sync_ns 13 syncs
#   14 answer_pauses 15 idle_pauses 16 other_pauses 17 other_pause_ns
#   18 vacuums 19 statistics_passes 20 step_pauses (when the probe was
#   given the pause sites) 21-28 log lines by level (emerg, alert, crit,
#   err, warning, notice, info, debug) 29 log_cpu_ns 30 log_wall_ns (CPU
#   and wall time in the log calls)
# Variables: from, to (mark numbers bounding the measured cycles), line (the
# pacer's report: bytes_to_rack bytes_to_controller baud bits_per_char),
# modules (the rack size), scale (the daemon's clock scale, default 1).
# The floor of a cycle is the wire time of its bytes plus the mandated
# pauses only: 0.1 s after each answered exchange, the 1 s idle pause of a
# cycle without a supervision broadcast (at most one per cycle) and the 1 s
# pauses of the module steps that pause (the special step, the send step,
# the channel map's read and send), all divided by the clock scale. Any other pause the daemon asked for is not in
# the floor: it shows as time over it, and fails the pause check.
# Prints one line:
#   1 wall/cycle 2 floor/cycle 3 over% 4 cpu% 5 cpu_us/exchange
#   6 exchanges/cycle 7 statements/cycle 8 peak_rss_kb 9 failed_attempts
#   10 sync_s/cycle 11 syncs/cycle
#   12 pauses: "ok" when every pause of the window was a mandated one (one
#      0.1 s pause per answered exchange, at most one 1 s idle pause per
#      cycle, the 1 s pauses of the module steps, nothing else), else "BAD"
#   13 answer pauses 14 answered exchanges 15 idle pauses 16 other pauses
#   17 other pause seconds
#   18 plain cycles 19 their syncs/cycle 20 their most syncs in one cycle
#   21 statistics cycles 22 their syncs/cycle
#   23 vacuum cycles 24 their syncs/cycle
#   25 syncs per module from start to the start of the window (start-up and
#      warm-up cycles)
#   26 module-step pauses
#   27 steps cycles 28 their syncs/cycle
#   29-33 log lines per cycle: error and worse (emerg to err), warning,
#      notice, info, debug
#   34 CPU time of the log calls per cycle (ms) 35 per log line (us)
#   36 the daemon's CPU time per exchange without that of the log calls (us)
#   37 wall time of the log calls per cycle (ms)
#   (29-37 "-" when the marks carry no log figures)
# A cycle runs from one mark to the next; it is of the vacuum class when a
# vacuum ran in it, of the statistics class when a statistics pass did (and
# no vacuum), of the steps class when a module step that pauses ran in it
# (a special step, a send or a channel map, which write what they got),
# plain otherwise. The peak resident size is taken over the
# whole run, warm-up included.
{
  if ($9 > peak) peak = $9
  if ($10 > peak) peak = $10
  for (i = 1; i <= NF; i++) m[NR, i] = $i
  fields[NR] = NF
}
function cls(k) {
  if (m[k + 1, 18] > m[k, 18]) return "vacuum"
  if (m[k + 1, 19] > m[k, 19]) return "stats"
  if (m[k + 1, 20] > m[k, 20]) return "steps"
  return "plain"
}
END {
  if (!((from, 1) in m) || !((to, 1) in m) || to <= from || fields[to] < 19) {
    print "- - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -"
    exit
  }
  split(line, l, " ")
  baud = l[3] > 0 ? l[3] : 9600
  bits = l[4] > 0 ? l[4] : 10
  n = to - from
  wall = (m[to, 1] - m[from, 1]) / 1e9
  cpu = (m[to, 2] - m[from, 2]) / 1e9
  stmts = m[to, 3] - m[from, 3]
  pause = (m[to, 4] - m[from, 4]) / 1e9
  wire = (m[to, 5] - m[from, 5] + m[to, 6] - m[from, 6]) * bits / baud
  exch = m[to, 7] - m[from, 7]
  failed = m[to, 8] - m[from, 8]
  answerPauses = m[to, 14] - m[from, 14]
  idlePauses = m[to, 15] - m[from, 15]
  otherPauses = m[to, 16] - m[from, 16]
  otherSeconds = (m[to, 17] - m[from, 17]) / 1e9
  stepPauses = m[to, 20] - m[from, 20]
  answered = exch - failed
  if (scale <= 0) scale = 1
  mandated = (0.1 * answered + (idlePauses < n ? idlePauses : n) + stepPauses) / scale
  # The measured pauses agree with the mandated ones when the counts match
  # and their time does (a millisecond per pause for rounding).
  agree = pause - mandated < 0.001 * (answered + n + stepPauses) + 0.001 &&
          mandated - pause < 0.001 * (answered + n + stepPauses) + 0.001
  check = (answerPauses == answered && idlePauses <= n && otherPauses == 0 && agree) ? "ok" : "BAD"
  floor_ = mandated + wire
  over = 0
  if (floor_ > 0) over = (wall / floor_ - 1) * 100
  share = 0
  if (wall > 0) share = cpu / wall * 100
  perExchange = "-"
  if (exch > 0) perExchange = sprintf("%.0f", cpu / exch * 1e6)


  for (k = from; k < to; k++) {
    c = cls(k)
    s = m[k + 1, 13] - m[k, 13]
    if (!(c in count) || s > most[c]) most[c] = s
    count[c]++
    syncs[c] += s
  }
  split("plain stats vacuum steps", names, " ")
  for (j = 1; j <= 4; j++) {
    c = names[j]
    per[c] = (c in count) ? sprintf("%.1f", syncs[c] / count[c]) : "-"
    if (!(c in count)) most[c] = "-"
  }
  startup = modules > 0 ? sprintf("%.2f", m[from, 13] / modules) : "-"

  printf "%.3f %.3f %.1f %.2f %s %.1f %.1f %d %d %.3f %.1f", wall / n, floor_ / n, over, share,
    perExchange, exch / n, stmts / n, peak, failed, (m[to, 12] - m[from, 12]) / 1e9 / n, (m[to, 13] - m[from, 13]) / n
  printf " %s %d %d %d %d %.3f", check, answerPauses, answered, idlePauses, otherPauses, otherSeconds
  if (fields[to] >= 30 && fields[from] >= 30) {
    for (j = 21; j <= 28; j++) lines[j] = m[to, j] - m[from, j]
    logLines = 0
    for (j = 21; j <= 28; j++) logLines += lines[j]
    logCpu = (m[to, 29] - m[from, 29]) / 1e9
    logs = sprintf("%.1f %.1f %.1f %.1f %.1f %.1f %s %s %.1f", (lines[21] + lines[22] + lines[23] + lines[24]) / n,
                   lines[25] / n, lines[26] / n, lines[27] / n, lines[28] / n, logCpu / n * 1e3,
                   logLines > 0 ? sprintf("%.0f", logCpu / logLines * 1e6) : "-",
                   exch > 0 ? sprintf("%.0f", (cpu - logCpu) / exch * 1e6) : "-",
                   (m[to, 30] - m[from, 30]) / 1e6 / n)
  } else {
    logs = "- - - - - - - - -"
  }
  printf " %d %s %s %d %s %d %s %s %d %d %s %s\n", count["plain"] + 0, per["plain"], most["plain"], count["stats"] + 0,
    per["stats"], count["vacuum"] + 0, per["vacuum"], startup, stepPauses, count["steps"] + 0, per["steps"], logs
}
