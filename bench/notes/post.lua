-- wrk: POST /api/notes with a 1 KiB JSON note.
local text = string.rep("x", 990)
wrk.method = "POST"
wrk.body = '{"Title": "bench", "Body": "' .. text .. '"}'
wrk.headers["Content-Type"] = "application/json"
