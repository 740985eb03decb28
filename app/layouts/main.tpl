<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title><block id="title">Vorn</block></title>
<link rel="stylesheet" href="/app/pub/css/app.gen.css">
</head>
<body>
<header class="masthead">
  <a class="brand" href="/">Vorn</a>
  <span class="visitor" id="visitor">{{.Sess.User_name}}</span>
</header>
<main class="sheet">
<block id="content"><p>This page has no content yet.</p></block>
</main>
<footer class="colophon">
  <p>Rendered by Vorn for <code>{{.Req.Path}}</code>.</p>
</footer>
<style>
:global body {
  margin: 0;
  font-family: "Iowan Old Style", Charter, Georgia, serif;
  background: #f4f1ea;
  color: #1f1c17;
  line-height: 1.55;
}
:global *, :global *::before, :global *::after { box-sizing: border-box; }
.masthead {
  display: flex;
  justify-content: space-between;
  align-items: baseline;
  padding: 1.1rem 2rem;
  background: #1f1c17;
  color: #f4f1ea;
}
.brand {
  color: #e8b04a;
  font-size: 1.4rem;
  font-weight: 700;
  letter-spacing: 0.08em;
  text-decoration: none;
  text-transform: uppercase;
}
.visitor { font-style: italic; }
.sheet {
  max-width: 60rem;
  margin: 0 auto;
  padding: 2.5rem 2rem 3rem;
}
.colophon {
  border-top: 1px solid #d8d1c2;
  color: #6d6556;
  font-size: 0.9rem;
  text-align: center;
}
@media (max-width: 640px) {
  .masthead { flex-direction: column; padding: 1rem; }
  .sheet { padding: 1.5rem 1rem; }
}
</style>
</body>
</html>
