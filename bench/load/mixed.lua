-- wrk: the home page and the static files it uses, in turn.
local paths = {
  "/",
  "/app/pub/css/app.gen.css",
  "/app/pub/js/clock.js",
  "/",
  "/app/pub/img/photo.jpg",
}
local next_path = 0

request = function()
  next_path = next_path % #paths + 1
  return wrk.format("GET", paths[next_path])
end
