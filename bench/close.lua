-- wrk script: one request per connection, as phones make them. Every request
-- carries "Connection: close", so wrk opens a new connection for each one.
--
-- WRK_PATHS (environment): targets separated by blanks, taken in turn by
-- each thread; without it every request goes to the URL given to wrk.
--
-- At the end one machine-readable line is printed:
--   WRK requests bytes duration_us connect_errors read_errors write_errors
--       status_errors timeouts p50_us p99_us max_us
-- A response that ends at the close (no Content-Length) also counts as a
-- read error in wrk, although it was received whole.

local paths = {}
for path in string.gmatch(os.getenv("WRK_PATHS") or "", "%S+") do
    paths[#paths + 1] = path
end

wrk.headers["Connection"] = "close"

if #paths > 0 then
    local counter = 0
    request = function()
        counter = counter % #paths + 1
        return wrk.format(nil, paths[counter])
    end
end

done = function(summary, latency, requests)
    local e = summary.errors
    io.write(string.format("WRK %d %d %d %d %d %d %d %d %d %d %d\n",
        summary.requests, summary.bytes, summary.duration,
        e.connect, e.read, e.write, e.status, e.timeout,
        latency:percentile(50), latency:percentile(99), latency.max))
end
