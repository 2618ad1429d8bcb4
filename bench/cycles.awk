# Figures of the measured cycles from the probe's marks, one line per mark:
#   1 wall_ns 2 cpu_ns 3 statements 4 pause_ns 5 bus_tx 6 bus_rx 7 exchanges
#   8 failed 9 rss_kb 10 maxrss_kb 11 sys_ns 12 sync_ns 13 syncs
# Variables: from, to (mark numbers bounding the measured cycles), line (the
# pacer's report: bytes_to_rack bytes_to_controller baud bits_per_char).
# Prints: wall/cycle floor/cycle over% cpu% cpu_us/exchange exchanges/cycle
#         statements/cycle peak_rss_kb failed_attempts sync_s/cycle syncs/cycle
# The peak resident size is taken over the whole run, warm-up included.
{
  if ($9 > peak) peak = $9
  if ($10 > peak) peak = $10
}
NR == from { for (i = 1; i <= NF; i++) a[i] = $i }
NR == to { for (i = 1; i <= NF; i++) b[i] = $i }
END {
  if (!(1 in a) || !(1 in b) || to <= from) { print "- - - - - - - - - - -"; exit }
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
  printf "%.3f %.3f %.1f %.2f %s %.1f %.1f %d %d %.3f %.1f\n", wall / n, floor_ / n, over, share,
    perExchange, exch / n, stmts / n, peak, b[8] - a[8], (b[12] - a[12]) / 1e9 / n, (b[13] - a[13]) / n
}
