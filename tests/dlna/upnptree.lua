-- A VLC interface script: loads VLC's UPnP discovery, waits until it lists
-- the media server named by --lua-config "upnptree={server='NAME'}", opens
-- that server as a person does in VLC's playlist (VLC then lists its
-- containers as it opens them), and prints a line "depth<TAB>name" for each
-- entry VLC shows below the server, then "done", and quits. It gives up
-- after 40 seconds.
local server = config.server
local deadline = vlc.misc.mdate() + 40000000

local function find(node, name)
    for _, child in ipairs(node.children or {}) do
        if child.name == name then
            return child
        end
        local found = find(child, name)
        if found then
            return found
        end
    end
    return nil
end

local function show(node, depth)
    for _, child in ipairs(node.children or {}) do
        io.stdout:write(depth .. "\t" .. child.name .. "\n")
        show(child, depth + 1)
    end
end

local function discovery()
    return vlc.playlist.get("Universal Plug'n'Play")
end

vlc.sd.add("upnp")
local opened = false
local shown = nil
local steady = 0
while vlc.misc.mdate() < deadline do
    local node = discovery() and find(discovery(), server)
    if node and not opened then
        io.stdout:write("found\t" .. node.name .. "\n")
        io.stdout:flush()
        vlc.playlist.gotoitem(node.id)
        opened = true
    end
    -- Done once the listing below the server has not grown for three
    -- seconds (VLC opens its containers one after the other).
    if node and node.children and #node.children > 0 then
        local count = 0
        local function tally(n)
            for _, c in ipairs(n.children or {}) do
                count = count + 1
                tally(c)
            end
        end
        tally(node)
        if shown == count then
            steady = steady + 1
            if steady >= 3 then
                break
            end
        else
            steady = 0
        end
        shown = count
    end
    vlc.misc.mwait(vlc.misc.mdate() + 1000000)
end
local node = discovery() and find(discovery(), server)
if node then
    show(node, 1)
end
io.stdout:write("done\n")
io.stdout:flush()
vlc.misc.quit()
