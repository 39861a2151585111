#!/usr/bin/env bash
# CRC-64/NVME throughput of the three versions (median of 5 repetitions).
source "$(dirname "$0")/common.sh"
"$build/bench/bench_crc64nvme" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true 2>/dev/null | grep -E 'median|Benchmark|----'
