<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><block id="title">Notes</block></title>
<link rel="stylesheet" href="/app/pub/css/app.gen.css">
</head>
<body>
<nav class="bar">
  <a class="brand" href="/notes">Notes</a>
  <a href="/search">Search</a>
  <a href="/upload">Upload</a>
  <span class="live" id="live">…</span>
  {{if .Sess.User_id}}<span class="who" id="who">{{.Sess.User_name}}</span>
  <form class="out" method="post" action="/logout"><button type="submit" id="logout">Log out</button></form>
  {{else}}<a href="/login" id="login-link">Log in</a>{{end}}
</nav>
<main class="page">
<block id="content"></block>
</main>
<script>
  const live = document.querySelector("#live");
  const source = new EventSource("/events");
  source.addEventListener("notes", (e) => {
    live.textContent = JSON.parse(e.data).count + " notes";
    live.dataset.events = String(Number(live.dataset.events || 0) + 1);
  });
  function unload() { source.close(); }
</script>
<style>
:global body { margin: 0; font-family: system-ui, sans-serif; background: #f6f5f1; color: #222; }
.bar { display: flex; gap: 1.2rem; align-items: baseline; padding: 0.8rem 1.5rem; background: #23313a; }
.bar a { color: #f6f5f1; text-decoration: none; }
.brand { font-weight: 700; }
.live { margin-left: auto; color: #9fc2d4; font-size: 0.9rem; }
.who { color: #f6f5f1; font-weight: 600; }
.out { margin: 0; }
.page { max-width: 44rem; margin: 0 auto; padding: 1.5rem; }
</style>
</body>
</html>
