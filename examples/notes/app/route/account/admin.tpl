<layout src="/app/layouts/main.tpl">
<block id="title">Admin · Notes</block>
<block id="content">
<h1 class="heading" id="admin">Admin</h1>
<p>Signed in as <strong id="admin-user">{{.Sess.User_name}}</strong> with the roles
{{range $i, $r := .Sess.Roles}}{{if $i}}, {{end}}<code>{{$r}}</code>{{end}}.</p>
<style>
.heading { margin-top: 0; color: #23313a; }
</style>
</block>
</layout>
