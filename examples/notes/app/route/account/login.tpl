<layout src="/app/layouts/main.tpl">
<block id="title">Log in · Notes</block>
<block id="content">
<h1 class="heading">Log in</h1>
{{if .Error}}<p class="problem" id="problem">{{.Error}}</p>{{end}}
<form class="login" id="login" method="post" action="/login">
  <input type="hidden" name="next" value="{{.Next}}">
  <label class="field">Name <input name="name" id="name" autocomplete="username" required></label>
  <label class="field">Password <input name="password" id="password" type="password" autocomplete="current-password" required></label>
  <button type="submit" class="go" id="go">Log in</button>
</form>
<style>
.heading { margin-top: 0; }
.login { display: grid; gap: 0.7rem; max-width: 20rem; }
.field { display: grid; gap: 0.2rem; }
.go { justify-self: start; padding: 0.35rem 1.2rem; }
.problem { color: #8b2e2e; font-weight: 600; }
</style>
</block>
</layout>
