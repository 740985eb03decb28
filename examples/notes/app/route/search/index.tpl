<layout src="/app/layouts/main.tpl">
<block id="title">Search · Notes</block>
<block id="content">
<form class="search" method="get" action="/search">
  <input name="q" id="q" value="{{.Q}}" placeholder="Words to look for">
  <button type="submit">Search</button>
</form>
{{if .Q}}<p class="echo" id="echo">Notes holding <q id="query">{{.Q}}</q>: {{len .Found}}</p>{{end}}
<ul class="found" id="found">{{range .Found}}<part src="/app/parts/note.tpl"></part>{{end}}</ul>
<style>
.search { display: flex; gap: 0.5rem; }
.echo { color: #444; }
.found { padding: 0; }
</style>
</block>
</layout>
