# Figures of the measured cycles from the probe's marks (one line per mark:
# wall_ns cpu_ns statements pause_ns bus_tx bus_rx exchanges failed rss_kb
# maxrss_kb). Variables: from, to (mark numbers bounding the cycles), line
# (the pacer's report: bytes_to_rack bytes_to_controller baud bits_per_char).
# Prints: wall/cycle floor/cycle over% cpu% cpu_us/exchange exchanges/cycle
#         statements/cycle peak_rss_kb failed_attempts
NR == from { for (i = 1; i <= NF; i++) a[i] = $i }
NR == to { for (i = 1; i <= NF; i++) b[i] = $i }
END {
  if (!(1 in a) || !(1 in b) || to <= from) { print "- - - - - - - - -"; exit }
  split(line, l, " ")
  baud = l[3] > 0 ? l[3] : 9600
  bits = l[4] > 0 ? l[4] : 10
  n = to - from
  wall = (b[1] - a[1]) / 1e9
  cpu = (b[2] - a[2]) / 1e9
  stmts = b[3] - a[3]
  pause = (b[4] - a[4]) / 1e9
  wire = (b[5] - a[5] + b[6] - a[6]) * bits / baud
  exch = b[7] - a[7]
  floor_ = pause + wire
  over = 0
  if (floor_ > 0) over = (wall / floor_ - 1) * 100
  share = 0
  if (wall > 0) share = cpu / wall * 100
  perExchange = "-"
  if (exch > 0) perExchange = sprintf("%.0f", cpu / exch * 1e6)
  printf "%.3f %.3f %.1f %.2f %s %.1f %.1f %d %d\n", wall / n, floor_ / n, over, share,
    perExchange, exch / n, stmts / n, b[10], b[8] - a[8]
}
